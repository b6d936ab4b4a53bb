// remdex: the desktop program. One instance per user (GApplication over D-Bus); a second
// launch brings the running window to the front and exits. This process is the resident (core,
// database, threads, tray, notifications); `remdex --window`, started by it at the window's
// first show, is the window (see window_main.h and window_process.h).

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>

#include "core/lib/app_state.h"
#include "core/lib/clock.h"
#include "core/app/startup.h"
#include "core/lib/worker_pool.h"
#include "core/app/shell_events.h"
#include "core/tray/tray.h"
#include "shell/gtk/gtk_platform.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/page_calls.h"
#include "shell/gtk/web_environment.h"
#include "shell/gtk/window_main.h"
#include "shell/gtk/window_process.h"
#include "shell/gtk/display.h"

namespace {

using namespace remdex;

struct Program {
    std::vector<std::string> arguments;
    bool automation = false;
    bool started = false;
    bool failed = false;
    gtk::GtkPlatform* platform = nullptr;
    AppState* state = nullptr;
    WorkerPool* workers = nullptr;
    std::unique_ptr<gtk::WindowProcess> window;
    std::unique_ptr<BackgroundThreads> threads;
};

void report_failure(const std::string& error, bool with_dialog) {
    std::string message = startup_failure_message(error);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    if (!with_dialog || !gtk::open_display()) return;
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Remdex");
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

// Test-only: REMDEX_VIEW_RELEASE_MS shortens the time a hidden window keeps its view.
std::optional<std::chrono::milliseconds> release_delay() {
    const char* text = std::getenv("REMDEX_VIEW_RELEASE_MS");
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    long long ms = std::strtoll(text, &end, 10);
    if (*end != '\0' || ms < 0) return std::nullopt;
    return std::chrono::milliseconds(ms);
}

gint on_local_options(GApplication*, GVariantDict* options, gpointer data) {
    auto* program = static_cast<Program*>(data);
    program->automation = g_variant_dict_contains(options, "automation");
    return -1;  // go on: register, then start or activate the running instance
}

// Primary instance only: the window's process (started at the first show), start-up hook.
void on_startup(GApplication* app, gpointer data) {
    auto* program = static_cast<Program*>(data);
    AppState& state = *program->state;
    // No window holds the program while it lives in the tray.
    g_application_hold(app);

    gtk::WindowSetup setup;
    setup.server_url = state.config().server_url;
    setup.data_dir = program->platform->app_data_folder() / "webview";
    setup.cache_dir = std::filesystem::path(g_get_user_cache_dir()) / state.config().app_id / "webview";
    setup.automation = program->automation;
    if (auto release = release_delay()) setup.release_after = *release;

    gtk::WindowHandlers handlers;
    WorkerPool& workers = *program->workers;
    handlers.page = [program, &state, &workers](std::uint64_t id, const std::string& text) {
        std::uint64_t generation = program->window->generation();
        gtk::answer_page_message(state, workers, text, [program, generation, id](std::string envelope) {
            program->window->reply(generation, id, envelope);
        });
    };
    handlers.close_request = [&state] { handle_close_request(state); };
    handlers.automation_closed = [&state] { state.platform().exit_process(0); };
    handlers.open_externally = [&state](const std::string& url) {
        (void)state.platform().open_with_default_handler(url);
    };
    program->window = std::make_unique<gtk::WindowProcess>(std::move(setup), std::move(handlers));
    program->platform->attach(state, *program->window);
    // WebDriver reaches the program through the window's automation session, which has to
    // exist before the driver asks for a view.
    if (program->automation && !program->window->start()) {
        program->failed = true;
        report_failure("la fenêtre ne peut pas démarrer", false);
        g_application_quit(app);
        return;
    }

    auto started = run_startup(state, StartupOptions{.arguments = program->arguments});
    if (!started) {
        program->failed = true;
        report_failure(started.error(), true);
        g_application_quit(app);
        return;
    }
    program->threads = std::move(*started);
}

void on_activate(GApplication*, gpointer data) {
    auto* program = static_cast<Program*>(data);
    if (program->failed) return;
    if (!program->started) {
        // Our own launch: the start-up hook already chose whether to show the window.
        program->started = true;
        return;
    }
    // A second launch: its arguments are ignored, the window comes to the front.
    show_main_window(*program->state);
}

}  // namespace

int main(int argc, char** argv) {
    // Set before any other thread exists (the window's process inherits them).
    gtk::prepare_web_environment();
    if (argc == 2 && std::string_view(argv[1]) == "--window") return gtk::run_window();

    gtk::remember_main_thread();
    std::vector<std::string> arguments(argv + 1, argv + argc);

    // Docks match the window to the desktop entry named after the application id.
    g_set_prgname(REMDEX_APP_ID);
    g_set_application_name("Remdex");
    // GTK opens the display at the first show; without one to open, say so now rather than then.
    if (!gtk::display_named()) {
        report_failure("aucun écran disponible (DISPLAY)", false);
        return 1;
    }

    Config config;
    if (const char* url = std::getenv("REMDEX_SERVER_URL"); url && *url) config.server_url = url;
    gtk::GtkPlatform platform(config.app_id);
    SystemClock clock;
    AppState state(config, platform, clock);
    WorkerPool workers;

    Program program;
    program.arguments = std::move(arguments);
    program.platform = &platform;
    program.state = &state;
    program.workers = &workers;

    GApplication* app = g_application_new(REMDEX_APP_ID, G_APPLICATION_DEFAULT_FLAGS);
    g_application_add_main_option(G_APPLICATION(app), "hidden", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                  "Start in the notification area, window hidden", nullptr);
    // Test-only: lets WebKitWebDriver drive the window's view.
    g_application_add_main_option(G_APPLICATION(app), "automation", 0, G_OPTION_FLAG_HIDDEN, G_OPTION_ARG_NONE,
                                  "Allow automation (tests)", nullptr);
    g_signal_connect(app, "handle-local-options", G_CALLBACK(on_local_options), &program);
    g_signal_connect(app, "startup", G_CALLBACK(on_startup), &program);
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), &program);

    int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    if (program.failed) return 1;
    return status;
}
