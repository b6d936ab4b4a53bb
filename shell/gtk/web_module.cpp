// The web module: the WebKit view, its context, the remdex: scheme, the page's messages and
// the automation glue. Built as a shared library, packed into the executable and loaded at
// the first show (see web_module_loader.h); it exports remdex_web_api() only.

#include "shell/gtk/web_module.h"

#include <memory>
#include <string>
#include <string_view>

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "shell/gtk/app_uri.h"
#include "shell/gtk/start_trace.h"

using remdex::gtk::is_app_uri;
using remdex::gtk::start_trace;
using remdex::gtk::start_trace_on;

// The state behind one web context. Its address is the user data of the scheme handler and of most
// signal handlers, so it must stay put and outlive the views made from it. The host table and the
// policy text are copies, so the structures given to context_new may go once that returns.
struct RemdexWebContext {
    RemdexWebHost host{};
    std::string policy;
    bool automation = false;
    WebKitWebContext* context = nullptr;
};

// Holds one reference on each member, so the answer may come after on_message has returned. The
// script context is kept because reply_return has to create its string value in it.
struct RemdexWebReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
};

namespace {

// Answers one remdex: request: checks the address, asks the host for the bytes, then wraps them in
// a response carrying the policy header. The host decides what an unknown path gets; here its
// result goes out with status 200.
void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto* me = static_cast<const RemdexWebContext*>(data);
    if (!is_app_uri(webkit_uri_scheme_request_get_uri(request))) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    if (start_trace_on()) start_trace((std::string("served ") + (raw_path ? raw_path : "/")).c_str());
    // Turns "/a%20b.js" into "/a b.js". The result is null for a malformed escape such as "%zz",
    // and the request is then served as "/".
    gchar* path = g_uri_unescape_string(raw_path ? raw_path : "/", nullptr);
    RemdexWebResource resource = me->host.resource(me->host.data, path ? path : "/");
    g_free(path);

    // The stream neither copies nor frees the bytes (no destroy function), and WebKit may read it
    // after this function returns, so the host's data must stay in place until then.
    GInputStream* stream =
        g_memory_input_stream_new_from_data(resource.data, static_cast<gssize>(resource.size), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(resource.size));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, resource.mime_type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", me->policy.c_str());
    soup_message_headers_append(headers, "Content-Type", resource.mime_type);
    // With nosniff, WebKit goes by the declared type, so a script sent under a type that is not
    // JavaScript is refused. The host's mime_type therefore has to be right.
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // The response takes ownership of the headers, which is why they are not released here, unlike
    // the response and the stream.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// Tracing the start: the page's steps on the clock of the program's own (see start_trace.h).
constexpr const char* page_trace_script = R"JS((function () {
  function mark(step) {
    console.log('remdex-trace ' + (performance.timeOrigin + performance.now()).toFixed(1) + ' page ' + step);
  }
  mark('script start');
  document.addEventListener('DOMContentLoaded', function () { mark('DOMContentLoaded'); });
  window.addEventListener('load', function () { mark('load event'); });
  if (document.fonts) document.fonts.ready.then(function () { mark('fonts ready'); });
  try {
    new PerformanceObserver(function (list) {
      list.getEntries().forEach(function (e) { mark(e.name + ' (' + (performance.timeOrigin + e.startTime).toFixed(1) + ')'); });
    }).observe({ type: 'paint', buffered: true });
  } catch (e) { mark('no paint timing'); }
  // Frames, while the page builds itself: each change of what #app holds.
  var seen = -2, frames = 0, until = performance.now() + 4000;
  function frame() {
    frames++;
    var app = document.getElementById('app');
    var count = app ? app.querySelectorAll('*').length : -1;
    if (count !== seen || frames === 1) mark('frame ' + frames + ', #app holds ' + count + ' elements');
    seen = count;
    if (performance.now() < until) requestAnimationFrame(frame);
  }
  requestAnimationFrame(frame);
})();
)JS";

// Addresses that may load in the view itself. A missing address counts as inside, which leaves the
// decision to WebKit. The prefixes are compared case-sensitively.
bool stays_inside(const char* uri) {
    if (!uri) return true;
    std::string_view text = uri;
    return is_app_uri(uri) || text.starts_with("about:") || text.starts_with("blob:") || text.starts_with("data:");
}

bool opens_outside(std::string_view uri) {
    return uri.starts_with("https:") || uri.starts_with("http:") || uri.starts_with("mailto:") ||
           uri.starts_with("webcal:");
}

// The page never leaves the program: other addresses go to the desktop's browser.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    // Response decisions are left to WebKit: FALSE means not handled, so its default applies.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* me = static_cast<RemdexWebContext*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Only navigation can stay inside. A request for a new window is refused even for an app
    // address, and since opens_outside does not match the remdex: scheme, nothing opens at all.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && stays_inside(uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    // The gesture test keeps scripts from opening the browser by themselves: a clicked https: link
    // reaches open_externally, while a script that sets the location to the same address is just
    // ignored.
    if (uri && opens_outside(uri) && webkit_navigation_action_is_user_gesture(action))
        me->host.open_externally(me->host.data, uri);
    return TRUE;
}

// Camera (document scan) and clipboard for our own page; nothing else.
gboolean permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    // Judged by the address the view shows at the time of the request, so the same view can be
    // granted one request and denied a later one.
    bool ours = is_app_uri(webkit_web_view_get_uri(view));
    if (ours && (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) || WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request) ||
                 WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    // TRUE for both outcomes: the request has been answered, so WebKit's default handling must not
    // run.
    return TRUE;
}

// Passes a page message to the host with a handle for the answer. The host may answer during the
// call or later, because the handle holds its own references; until reply_free they stay alive.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* me = static_cast<RemdexWebContext*>(data);
    // Owned by the program from here until reply_free.
    auto* pending = std::make_unique<RemdexWebReply>(RemdexWebReply{
                        webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))})
                        .release();
    // The text is a copy freed as soon as message returns, so a host that needs it longer must
    // copy it. Values that are not strings arrive as null, not converted.
    gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    me->host.message(me->host.data, text, pending);
    g_free(text);
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* me = static_cast<RemdexWebContext*>(data);
    constexpr const char* steps[] = {"load started", "load redirected", "load committed", "load finished"};
    // The event value indexes steps, started being 0 and finished 3, so the range check keeps an
    // unknown event from reading past the array.
    if (event >= WEBKIT_LOAD_STARTED && event <= WEBKIT_LOAD_FINISHED) start_trace(steps[event]);
    if (event == WEBKIT_LOAD_STARTED) me->host.page_state(me->host.data, false);
    // WebKit also sends the finished event after a failed load, so true means that loading ended,
    // not that it succeeded.
    if (event == WEBKIT_LOAD_FINISHED) me->host.page_state(me->host.data, true);
}

// Builds the context in an order that matters: the data manager is given at construction, and the
// scheme is registered before any view can request a page. The caller owns the result until
// context_free.
RemdexWebContext* context_new(const RemdexWebContextOptions* options, const RemdexWebHost* host) {
    auto me = std::make_unique<RemdexWebContext>();
    me->host = *host;
    me->policy = options->content_security_policy ? options->content_security_policy : "";
    me->automation = options->automation;
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", options->data_dir, "base-cache-directory", options->cache_dir, nullptr);
    me->context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // This model turns WebKit's memory caching down to the least, which costs little when the
    // interface files are already in memory.
    webkit_web_context_set_cache_model(me->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    // The raw pointer stays valid after release() below, since that gives up ownership without
    // moving the object.
    webkit_web_context_register_uri_scheme(me->context, "remdex", serve, me.get(), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(me->context);
    // Secure makes WebKit treat the scheme like https, and CORS-enabled lets requests made in CORS
    // mode, such as those for module scripts and fonts, use it.
    webkit_security_manager_register_uri_scheme_as_secure(security, "remdex");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "remdex");

    if (me->automation) {
        webkit_web_context_set_automation_allowed(me->context, TRUE);
        // Two steps: the context announces a session, and the session then asks for a view. The
        // inner handler gets the same state pointer through self, and takes the view from the host
        // instead of creating one here.
        g_signal_connect(me->context, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                             g_signal_connect(session, "create-web-view",
                                              G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                                                  auto* ctx = static_cast<RemdexWebContext*>(data);
                                                  GtkWidget* view = ctx->host.automation_view(ctx->host.data);
                                                  return view ? WEBKIT_WEB_VIEW(view) : nullptr;
                                              }),
                                              self);
                         }),
                         me.get());
    }
    return me.release();
}

// Accepts null. Destroy the views first: their signal handlers still carry this pointer, and the
// structure is deleted when me goes out of scope, just after the WebKit context is released.
void context_free(RemdexWebContext* context) {
    if (!context) return;
    std::unique_ptr<RemdexWebContext> me(context);
    g_object_unref(me->context);
}

GtkWidget* view_new(RemdexWebContext* me, GtkContainer* container, const RemdexWebViewOptions* options) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // Tracing the start: the page's console goes to standard output.
    if (start_trace_on()) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    // The interface draws plain pages: composited on the CPU they show sooner. (WebKit 2.50
    // still opens an EGL display in the program and in the web process, so without a GPU both
    // load the software driver; what this saves is compositing through it.)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", me->context, "settings", settings,
                                              "user-content-manager", content, "is-controlled-by-automation",
                                              me->automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);

    // The bridge: its script on our own pages only, and the channel its messages come by.
    // The handlers live as long as the view, which holds the manager.
    std::string signal = std::string("script-message-with-reply-received::") + options->message_name;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), me);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, options->message_name, nullptr);
    const gchar* const allowed[] = {"remdex://app/*", nullptr};
    WebKitUserScript* script = webkit_user_script_new(options->user_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    if (start_trace_on()) {
        // The page's own steps, written to the console.
        WebKitUserScript* probe = webkit_user_script_new(page_trace_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
        webkit_user_content_manager_add_script(content, probe);
        webkit_user_script_unref(probe);
    }
    g_object_unref(content);

    GdkRGBA background = {options->background[0], options->background[1], options->background[2],
                          options->background[3]};
    webkit_web_view_set_background_color(view, &background);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), me);
    g_signal_connect(view, "permission-request", G_CALLBACK(permission_request), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), me);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
                         // Ended by the program itself (the view going): nothing to recover.
                         if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
                         auto* ctx = static_cast<RemdexWebContext*>(data);
                         start_trace("web process ended");
                         ctx->host.web_process_ended(ctx->host.data);
                     }),
                     me);
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                         auto* ctx = static_cast<RemdexWebContext*>(data);
                         ctx->host.closed(ctx->host.data);
                     }),
                     me);
    gtk_container_add(container, GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    return GTK_WIDGET(view);
}

void load_uri(GtkWidget* view, const char* uri) { webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri); }

void reload(GtkWidget* view) { webkit_web_view_reload(WEBKIT_WEB_VIEW(view)); }

const char* view_uri(GtkWidget* view) { return webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view)); }

// Fire and forget: -1 means the script is null-terminated, and without a callback its result and
// any error are dropped.
void run_script(GtkWidget* view, const char* script) {
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script, -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
}

// Sends the answer but does not release the handle; the caller still owes a reply_free.
void reply_return(RemdexWebReply* reply, const char* text) {
    JSCValue* value = jsc_value_new_string(reply->context, text);
    webkit_script_message_reply_return_value(reply->reply, value);
    g_object_unref(value);
}

// Drops the two references taken in on_message, then the handle itself. Unlike context_free it
// does not check for null. Calling it without a prior reply_return is allowed.
void reply_free(RemdexWebReply* reply) {
    std::unique_ptr<RemdexWebReply> owned(reply);
    webkit_script_message_reply_unref(owned->reply);
    g_object_unref(owned->context);
}

constexpr RemdexWebApi api = {
    remdex_web_version, context_new, context_free, view_new,   load_uri,  reload,
    view_uri,           run_script,  reply_return, reply_free,
};

}  // namespace

// C linkage keeps the symbol name plain, so it can be looked up by name at run time. The table is
// static: the pointer is valid while the module stays loaded, and the caller must not free it.
extern "C" __attribute__((visibility("default"))) const RemdexWebApi* remdex_web_api() { return &api; }
