/*
 * Supplies the JavaScript that gives the page its window.__REMDEX__ object. Calls go out as JSON
 * POSTs with the token in a header, and the reply's "ok" value resolves the promise while an
 * "error" member rejects it. Events arrive over one EventSource, opened at the first listen() and
 * shared by later ones.
 */
#include "shell/devbridge/bridge_script.h"

namespace remdex::devbridge {

// Loaded before the interface's own scripts. The token arrives once in the address and is
// kept for the tab, because history routing drops the query on the first navigation.
std::string_view bridge_script() {
    // The view points at a string literal, so it stays valid for the whole run. The event stream
    // carries the token in its address because EventSource cannot send custom headers. Each
    // listen() returns a function that removes just that handler; the stream itself stays open.
    return R"JS((function () {
  var params = new URLSearchParams(location.search);
  var token = params.get('token') || sessionStorage.getItem('remdex-token') || '';
  if (params.get('token')) sessionStorage.setItem('remdex-token', token);
  var listeners = {};
  var source = null;
  function ensureEvents() {
    if (source) return;
    source = new EventSource('/events?token=' + encodeURIComponent(token));
    source.onerror = function () {};
  }
  function post(path, body) {
    return fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Remdex-Token': token },
      body: JSON.stringify(body)
    }).then(function (r) { return r.json(); }).then(function (answer) {
      if (answer && Object.prototype.hasOwnProperty.call(answer, 'error')) throw new Error(answer.error);
      return answer.ok;
    });
  }
  window.__REMDEX__ = {
    invoke: function (cmd, args) { return post('/invoke', { cmd: cmd, args: args || {} }); },
    listen: function (event, callback) {
      ensureEvents();
      var handler = function (e) { callback(JSON.parse(e.data)); };
      source.addEventListener(event, handler);
      (listeners[event] = listeners[event] || []).push(handler);
      return function () { source.removeEventListener(event, handler); };
    },
    openUrl: function (url) { return post('/shell/open-url', { url: url }); },
    autostart: {
      isEnabled: function () { return post('/shell/autostart', { action: 'isEnabled' }); },
      enable: function () { return post('/shell/autostart', { action: 'enable' }); },
      disable: function () { return post('/shell/autostart', { action: 'disable' }); }
    }
  };
})();
)JS";
}

}  // namespace remdex::devbridge
