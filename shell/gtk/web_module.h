#pragma once
// The boundary between the program and its web module: everything that needs WebKit lives
// in the module (a shared library packed into the executable and loaded at the first show),
// so that a program living in the tray maps no WebKit at all. Plain C types only: the two
// sides are built together but linked apart. Main thread only.

#include <cstddef>
#include <cstdint>

#include <gtk/gtk.h>

extern "C" {

// Bumped whenever a structure below changes.
inline constexpr unsigned remdex_web_version = 2;

struct RemdexWebContext;  // the web context: storage, the remdex: scheme, automation
struct RemdexWebReply;    // a message's pending answer

struct RemdexWebResource {
    const unsigned char* data;
    std::size_t size;
    const char* mime_type;  // null-terminated, lives as long as the program
};

// What the module asks of the program. Every callback gets `data` back.
struct RemdexWebHost {
    void* data;
    // A file of the interface for a request path (percent-decoded).
    RemdexWebResource (*resource)(void* data, const char* path);
    // A message from the page: text is null when the page sent no string. The program
    // answers with reply_return (at most once) and frees with reply_free (always).
    void (*message)(void* data, const char* text, RemdexWebReply* reply);
    // The page started (loaded = false) or finished (loaded = true) loading.
    void (*page_state)(void* data, bool loaded);
    // A user's click on an address outside the program.
    void (*open_externally)(void* data, const char* uri);
    // The page or the driver closed the view (automation).
    void (*closed)(void* data);
    // The driver wants a view: the program makes (or returns) the window's.
    GtkWidget* (*automation_view)(void* data);
    // The view's web process ended without being asked to (it crashed, or was killed): the
    // page is gone until the view loads it again.
    void (*web_process_ended)(void* data);
};

struct RemdexWebContextOptions {
    const char* data_dir;
    const char* cache_dir;
    const char* content_security_policy;  // sent with every file of remdex://app
    bool automation;                      // test-only: let WebKitWebDriver drive the view
};

struct RemdexWebViewOptions {
    const char* user_script;     // injected at document start in remdex://app pages only
    const char* message_name;    // window.webkit.messageHandlers.<name>
    double background[4];        // RGBA shown before the page paints
};

struct RemdexWebApi {
    unsigned version;
    // The host is copied; its data must outlive the context.
    RemdexWebContext* (*context_new)(const RemdexWebContextOptions* options, const RemdexWebHost* host);
    void (*context_free)(RemdexWebContext* context);
    // A view shown inside container; destroying the widget ends its web process.
    GtkWidget* (*view_new)(RemdexWebContext* context, GtkContainer* container, const RemdexWebViewOptions* options);
    void (*load_uri)(GtkWidget* view, const char* uri);
    // Loads the page again (in a new web process when the last one ended).
    void (*reload)(GtkWidget* view);
    // The page's address, owned by the view (null before any load).
    const char* (*view_uri)(GtkWidget* view);
    void (*run_script)(GtkWidget* view, const char* script);
    void (*reply_return)(RemdexWebReply* reply, const char* text);
    void (*reply_free)(RemdexWebReply* reply);
};

// The module's only export.
const RemdexWebApi* remdex_web_api();

}
