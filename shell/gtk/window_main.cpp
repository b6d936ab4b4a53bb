#include "shell/gtk/window_main.h"

#include <sys/prctl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include "shell/gtk/bridge.h"
#include "shell/gtk/channel.h"
#include "shell/gtk/gtk_platform.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/main_window.h"
#include "shell/gtk/start_trace.h"
#include "shell/gtk/display.h"

namespace remdex::gtk {
namespace {

std::string text_of(const nlohmann::json& head, const char* name) {
    auto found = head.find(name);
    return found != head.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::optional<RgbaImage> image_of(const Frame& frame) {
    auto width = frame.head.value("width", 0), height = frame.head.value("height", 0);
    if (width <= 0 || height <= 0 || width > 1024 || height > 1024 ||
        frame.body.size() != static_cast<std::size_t>(width) * height * 4)
        return std::nullopt;
    return RgbaImage{width, height, std::vector<std::uint8_t>(frame.body.begin(), frame.body.end())};
}

std::optional<std::filesystem::path> choose(GtkWindow* parent, const Frame& frame) {
    bool folder = frame.head.value("folder", false);
    std::string title = text_of(frame.head, "title");
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), parent, folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
        nullptr);
    auto patterns = frame.head.find("patterns");
    if (!folder && patterns != frame.head.end() && patterns->is_array() && !patterns->empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();  // owned by the chooser once added
        std::string name;
        for (const auto& pattern : *patterns) {
            if (!pattern.is_string()) continue;
            gtk_file_filter_add_pattern(filter, pattern.get<std::string>().c_str());
            name += (name.empty() ? "" : ", ") + pattern.get<std::string>();
        }
        gtk_file_filter_set_name(filter, name.c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
    }
    std::optional<std::filesystem::path> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = std::filesystem::path(path);
            g_free(path);
        }
    }
    g_object_unref(dialog);
    return chosen;
}

}  // namespace

int run_window() {
    start_trace("window process started");
    remember_main_thread();
    // Named apart from the resident in process lists.
    prctl(PR_SET_NAME, "remdex-window", 0, 0, 0);
    struct stat info {};
    if (fstat(window_channel_fd, &info) != 0 || !S_ISSOCK(info.st_mode)) {
        std::fprintf(stderr, "remdex --window : la fenêtre est ouverte par Remdex lui-même\n");
        return 2;
    }
    auto setup = read_frame_blocking(window_channel_fd);
    if (!setup || setup->head["t"] != "setup") {
        std::fprintf(stderr, "remdex --window : %s\n", setup ? "premier message inattendu" : setup.error().c_str());
        return 2;
    }
    g_set_prgname(REMDEX_APP_ID);
    g_set_application_name("Remdex");
    if (!open_display()) {
        std::fprintf(stderr, "remdex: la fenêtre ne peut pas s’ouvrir : aucun écran disponible (DISPLAY)\n");
        return 1;
    }

    start_trace("display opened");
    const nlohmann::json& head = setup->head;
    Channel* channel = nullptr;
    Bridge bridge([&channel](std::uint64_t id, const std::string& text) {
        if (channel) channel->send({{"t", "page"}, {"id", id}}, text);
    });

    WindowOptions options;
    options.server_url = text_of(head, "server_url");
    options.web_data_dir = text_of(head, "data_dir");
    options.web_cache_dir = text_of(head, "cache_dir");
    options.automation = head.value("automation", false);
    options.resumed = head.value("resumed", false);
    // The resident says when the view goes (it ends this process, or asks a driven one).
    options.release_after = std::nullopt;
    options.on_close_request = [&channel] { channel->send({{"t", "close"}}); };
    options.on_automation_close = [&channel] { channel->send({{"t", "automation-closed"}}); };
    options.open_externally = [&channel](const std::string& url) { channel->send({{"t", "open"}, {"uri", url}}); };
    options.user_script = bridge.script();
    options.on_view_coming = [&bridge] { bridge.expect_page(); };
    options.on_view_created = [&bridge](const RemdexWebApi& web, GtkWidget* view) { bridge.attach(web, view); };
    options.on_view_released = [&bridge] { bridge.detach(); };
    options.on_message = [&bridge](const char* text, RemdexWebReply* reply) { bridge.receive(text, reply); };
    options.on_page_state = [&bridge](bool loaded) { bridge.page_state(loaded); };
    MainWindow window(std::move(options));
    bridge.set_window_drag([&window] { window.begin_move_drag(); });

    Channel link(
        window_channel_fd,
        [&](Frame frame) {
            std::string kind = frame.head["t"].get<std::string>();
            if (kind == "present") {
                window.present();
            } else if (kind == "hide") {
                window.hide();
            } else if (kind == "release") {
                window.release_view();
            } else if (kind == "event") {
                auto payload = nlohmann::ordered_json::parse(frame.body, nullptr, false);
                if (!payload.is_discarded()) bridge.deliver_event(text_of(frame.head, "name"), payload);
            } else if (kind == "reply") {
                bridge.answer(frame.head.value("id", std::uint64_t{0}), frame.body);
            } else if (kind == "icon") {
                if (auto image = image_of(frame)) window.set_base_icon(*image);
            } else if (kind == "badge") {
                window.set_badge(image_of(frame));
            } else if (kind == "choose") {
                // The chooser runs a loop of its own: not from inside the channel's reading,
                // which would wait for it.
                post_to_main([&window, &channel, frame = std::move(frame)] {
                    auto chosen = choose(window.window(), frame);
                    nlohmann::json answer = {{"t", "chosen"}, {"id", frame.head.value("id", std::uint64_t{0})}};
                    answer["path"] = chosen ? nlohmann::json(chosen->string()) : nlohmann::json(nullptr);
                    channel->send(answer);
                });
            }
        },
        // The resident went away (it quit, or ended this window): so does the window.
        [] { end_process(0); });
    channel = &link;
    gtk_main();
    return 0;
}

}  // namespace remdex::gtk
