/*
 * Runs the application core behind a local HTTP server, so that an ordinary browser can take the
 * place of the window. Commands posted to /invoke are queued on one thread and their result is
 * waited for, while events from the platform pass through a hub to each open /events stream.
 * Further routes stand in for the shell, let tests steer the clock and the platform, and serve the
 * interface files. The API and test routes demand a token made afresh at each start; the interface
 * files and the bridge script do not.
 */
#include "shell/devbridge/devbridge_server.h"

#include <httplib.h>
#include <sodium.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <future>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>
#include <sstream>

#include "core/alerts/alert_engine.h"
#include "core/app/page_policy.h"
#include "core/app/shell_events.h"
#include "core/app/background.h"
#include "core/app/dispatcher.h"
#include "core/app/startup.h"
#include "core/net/http_client.h"
#include "shell/devbridge/bridge_script.h"
#include "shell/headless/headless_platform.h"

namespace remdex::devbridge {
namespace {

// Follows the system clock until a test sets a time; from then on it stands still there.
class DevClock final : public Clock {
public:
    LocalTime now() const override {
        std::lock_guard lock(mutex_);
        return fixed_ ? *fixed_ : system_.now();
    }
    void set(LocalTime t) {
        std::lock_guard lock(mutex_);
        fixed_ = t;
    }

private:
    // Guards fixed_, which a request can set while other threads read the time. It is mutable
    // because now() is const.
    mutable std::mutex mutex_;
    SystemClock system_;
    std::optional<LocalTime> fixed_;
};

// The "main thread" of the bridge: main commands run here one after another, as in the window.
class MainThread {
public:
    MainThread() : thread_([this](std::stop_token stop) { loop(stop); }) {}
    ~MainThread() {
        thread_.request_stop();
        wake_.notify_all();
    }
    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        // Notified after the lock is released, so the woken thread does not run straight into a
        // held mutex.
        wake_.notify_one();
    }

private:
    void loop(std::stop_token stop) {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                // After a stop request the wait still returns true while jobs remain, so the queue
                // is emptied before the thread ends. A request waiting for a queued job therefore
                // still gets its turn.
                if (!wake_.wait(lock, stop, [this] { return !jobs_.empty(); })) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Runs without the lock, so a job may post another job without deadlocking.
            job();
        }
    }
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::function<void()>> jobs_;
    // Must stay the last member. The thread starts using the mutex, the condition and the queue at
    // once, so they have to exist before it, and on destruction it is joined before they go.
    std::jthread thread_;
};

// One open /events stream.
struct Subscriber {
    std::mutex mutex;
    std::condition_variable ready;
    // Complete frames, oldest first. Read and changed only under this subscriber's mutex.
    std::deque<std::string> pending;
    bool closed = false;
};

// Hands every published event to all streams open at that moment; a stream opened later does not
// see it. Each Subscriber is owned jointly by this list and by its stream, so either side can let
// go first.
class EventHub {
public:
    std::shared_ptr<Subscriber> subscribe() {
        auto s = std::make_shared<Subscriber>();
        std::lock_guard lock(mutex_);
        subscribers_.push_back(s);
        return s;
    }
    void unsubscribe(const std::shared_ptr<Subscriber>& s) {
        std::lock_guard lock(mutex_);
        subscribers_.remove(s);
    }
    void publish(const std::string& name, const nlohmann::ordered_json& payload) {
        // One server-sent event: a name "tick" with {"n":1} becomes the lines "event: tick" and
        // "data: {"n":1}", closed by a blank line. dump() without indentation escapes line breaks
        // inside strings, so the payload stays on one data line.
        std::string frame = "event: " + name + "\ndata: " + payload.dump() + "\n\n";
        std::lock_guard lock(mutex_);
        for (auto& s : subscribers_) {
            // The lock order is hub first, then subscriber. Code that holds a subscriber's mutex
            // must not call into the hub, or the two could deadlock.
            std::lock_guard inner(s->mutex);
            s->pending.push_back(frame);
            s->ready.notify_one();
        }
    }

private:
    std::mutex mutex_;
    std::list<std::shared_ptr<Subscriber>> subscribers_;
};

std::string random_token() {
    unsigned char octets[16];
    randombytes_buf(octets, sizeof octets);
    // 16 random bytes make 32 digits, plus the terminating zero.
    char hex[33];
    sodium_bin2hex(hex, sizeof hex, octets, sizeof octets);
    return hex;
}

std::string content_type_for(const std::filesystem::path& file) {
    static const std::pair<const char*, const char*> types[] = {
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".json", "application/json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
        {".jpg", "image/jpeg"}, {".ico", "image/x-icon"}, {".woff2", "font/woff2"}, {".woff", "font/woff"},
        {".ttf", "font/ttf"}, {".wasm", "application/wasm"}, {".gz", "application/gzip"},
        {".txt", "text/plain; charset=utf-8"}, {".webmanifest", "application/manifest+json"},
    };
    // Only the last extension counts and case matters: "data.json.gz" is served as gzip, and
    // ".PNG" falls through to the generic type.
    auto extension = file.extension().string();
    for (auto [ext, type] : types)
        if (extension == ext) return type;
    return "application/octet-stream";
}

// Nothing means the file could not be opened; an empty file gives an empty string. Binary mode
// keeps images and fonts byte for byte.
std::optional<std::string> read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Keeps a request path inside the interface folder: no "..", no absolute escape.
std::optional<std::filesystem::path> resolve_ui_path(const std::filesystem::path& root, const std::string& request) {
    // Dropping the leading slash matters because joining an absolute path to root would replace
    // root. Normalising folds inner steps, so "/a/../b.js" becomes "b.js", while "/../b.js" keeps
    // its ".." and is refused below.
    std::filesystem::path relative = std::filesystem::path(request).relative_path().lexically_normal();
    if (relative.empty()) return std::nullopt;
    for (const auto& part : relative)
        if (part == "..") return std::nullopt;
    std::error_code error;
    auto full = root / relative;
    // Folders and missing files give nothing, and the error_code overload keeps a failed lookup
    // from throwing.
    if (!std::filesystem::is_regular_file(full, error)) return std::nullopt;
    return full;
}

// The default status also serves for commands that fail: they answer 200 with an "error" member,
// which the bridge script turns into an exception. The 4xx codes are for requests that are refused
// or malformed.
void answer_json(httplib::Response& res, const nlohmann::ordered_json& body, int status = 200) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

}  // namespace

// On failure returns nothing and leaves the reason in error. When an option is repeated, the last
// value wins.
std::optional<Options> parse_options(int argc, char** argv, std::string& error) {
    Options options;
    options.ui_dir = REMDEX_UI_DIST_DEFAULT;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) {
                error = "missing value after " + arg;
                return std::nullopt;
            }
            // Moves the loop's own index on, so the value is not read again as an option.
            return std::string(argv[++i]);
        };
        if (arg == "--no-background") {
            options.background = false;
            continue;
        }
        // Every option but --no-background takes a value, and it is fetched before the name is
        // checked. An unknown name at the very end is therefore reported as missing its value.
        auto v = value();
        if (!v) return std::nullopt;
        if (arg == "--data-dir") options.data_dir = *v;
        else if (arg == "--ui") options.ui_dir = *v;
        else if (arg == "--clock") {
            LocalTime t;
            // The length check demands the full form down to the seconds, 19 characters, whatever
            // else parse_stamp may accept.
            if (!parse_stamp(*v, t) || v->size() != 19) {
                error = "--clock wants YYYY-MM-DDTHH:MM:SS";
                return std::nullopt;
            }
            options.clock = *v;
        } else if (arg == "--port") {
            // std::stoi throws both for text without a leading number and for a number too large
            // for int.
            try {
                options.port = std::stoi(*v);
            } catch (...) {
                error = "--port wants a number";
                return std::nullopt;
            }
        } else if (arg == "--device-name") options.device_name = *v;
        else if (arg == "--machine-key") options.machine_key = *v;
        else {
            error = "unknown argument " + arg;
            return std::nullopt;
        }
    }
    // Checked after the loop, so the options may come in any order.
    if (options.data_dir.empty()) {
        error = "--data-dir is required";
        return std::nullopt;
    }
    return options;
}

// Blocks until the server stops listening. Returns 1 when something fails during start and 0
// afterwards. The order of the locals matters, since they are destroyed in reverse: the server
// goes before main_thread, and main_thread before the workers and the state that its jobs refer
// to.
int run(const Options& options) {
    // Has to come before the other libsodium calls, such as the one that draws the token. A
    // negative result is the only failure; 1 just means it was already initialised.
    if (sodium_init() < 0) {
        std::cerr << "libsodium could not start\n";
        return 1;
    }
    HeadlessPlatform platform(options.data_dir);
    // Giving only one of the two still sets both; the other takes the fixed default shown here.
    if (options.device_name || options.machine_key)
        platform.set_identity(options.device_name.value_or("headless"), options.machine_key.value_or("headless-machine"));
    DevClock clock;
    if (options.clock) {
        LocalTime t;
        // The result is not looked at because parse_options has already accepted this text.
        // Options filled in another way must hold a valid stamp too.
        parse_stamp(*options.clock, t);
        clock.set(t);
    }
    EventHub hub;
    // Connected before startup, so events raised during it already have somewhere to go. With no
    // stream open yet, publish simply drops them.
    platform.on_event([&hub](const HeadlessPlatform::Event& e) { hub.publish(e.name, e.payload); });

    AppState state(Config{}, platform, clock);
    // With --no-background the threads are not started, and a test can trigger the work itself
    // through the /test routes.
    auto threads = run_startup(state, {.arguments = {}, .start_threads = options.background});
    if (!threads) {
        std::cerr << startup_failure_message(threads.error()) << "\n";
        return 1;
    }
    WorkerPool workers;
    MainThread main_thread;
    const std::string token = random_token();

    httplib::Server server;
    auto authorised = [&token](const httplib::Request& req) {
        // The header wins when both are present, even if it is wrong; the query parameter is there
        // for the event stream.
        auto given = req.has_header("X-Remdex-Token") ? req.get_header_value("X-Remdex-Token")
                                                      : req.get_param_value("token");
        // The sizes are compared first because sodium_memcmp reads token.size() bytes from both
        // sides.
        return given.size() == token.size() && sodium_memcmp(given.data(), token.data(), token.size()) == 0;
    };
    auto guarded = [&](auto handler) {
        // The handler is copied in because the parameter is gone once guarded returns. Everything
        // else is held by reference and must outlive the server.
        return [&, handler](const httplib::Request& req, httplib::Response& res) {
            if (!authorised(req)) {
                answer_json(res, {{"error", "jeton invalide"}}, 403);
                return;
            }
            handler(req, res);
        };
    };
    auto body_json = [](const httplib::Request& req) {
        // The last argument turns exceptions off: bad JSON gives a discarded value that each
        // handler has to test for. An empty body counts as an empty object.
        return nlohmann::json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
    };

    server.Post("/invoke", guarded([&](const httplib::Request& req, httplib::Response& res) {
        auto body = body_json(req);
        if (body.is_discarded() || !body.is_object() || !body.contains("cmd") || !body["cmd"].is_string()) {
            answer_json(res, {{"error", "corps invalide"}}, 400);
            return;
        }
        // Shared because std::function needs a copyable callable and a promise can only be moved.
        // It also keeps the promise alive if the answer comes after the queued job has returned.
        auto promise = std::make_shared<std::promise<CommandResult>>();
        auto answer = promise->get_future();
        std::string name = body["cmd"];
        nlohmann::json args = body.contains("args") ? body["args"] : nlohmann::json::object();
        main_thread.post([&state, &workers, name, args, promise] {
            dispatch(state, workers, name, args, [promise](const CommandResult& r) { promise->set_value(r); });
        });
        // Only this request's thread waits here, so the main thread stays free for other jobs. The
        // command has to report back exactly once: without a report this never returns, and a
        // second set_value would throw.
        CommandResult result = answer.get();
        answer_json(res, result ? nlohmann::ordered_json{{"ok", *result}}
                                : nlohmann::ordered_json{{"error", result.error()}});
    }));

    server.Get("/events", guarded([&](const httplib::Request&, httplib::Response& res) {
        auto subscriber = hub.subscribe();
        res.set_header("Cache-Control", "no-cache");
        // The library calls the first function again and again for as long as it returns true. The
        // last one runs when the response is released and takes the subscriber off the hub,
        // whichever way the stream ended.
        res.set_chunked_content_provider(
            "text/event-stream",
            [subscriber](size_t, httplib::DataSink& sink) {
                std::unique_lock lock(subscriber->mutex);
                if (subscriber->pending.empty()) {
                    // A comment line every few seconds notices a closed connection.
                    if (!subscriber->ready.wait_for(lock, std::chrono::seconds(5),
                                                    [&] { return !subscriber->pending.empty(); })) {
                        // Released before writing, so publish is not held up by the keep-alive.
                        // The 14 is the length of the line with its two line breaks.
                        lock.unlock();
                        return sink.write(": keep-alive\n\n", 14);
                    }
                }
                while (!subscriber->pending.empty()) {
                    std::string frame = std::move(subscriber->pending.front());
                    subscriber->pending.pop_front();
                    // A failed write means the connection is gone; returning false ends the
                    // stream.
                    if (!sink.write(frame.data(), frame.size())) return false;
                }
                return true;
            },
            [&hub, subscriber](bool) { hub.unsubscribe(subscriber); });
    }));

    server.Post("/shell/open-url", guarded([&](const httplib::Request& req, httplib::Response& res) {
        auto body = body_json(req);
        // No separate object check is needed, as contains() is false for any JSON value that is
        // not an object.
        if (body.is_discarded() || !body.contains("url") || !body["url"].is_string()) {
            answer_json(res, {{"error", "url manquante"}}, 400);
            return;
        }
        auto opened = platform.open_with_default_handler(body["url"].get<std::string>());
        answer_json(res, opened ? nlohmann::ordered_json{{"ok", nullptr}} : nlohmann::ordered_json{{"error", opened.error()}});
    }));

    server.Post("/shell/autostart", guarded([&](const httplib::Request& req, httplib::Response& res) {
        auto body = body_json(req);
        // A bad body or a missing action becomes the empty string, which ends in the 400 branch
        // with the unknown actions.
        std::string action = body.is_object() && body.contains("action") && body["action"].is_string()
                                 ? body["action"].get<std::string>() : "";
        if (action == "isEnabled") {
            auto enabled = platform.autostart_is_enabled();
            answer_json(res, enabled ? nlohmann::ordered_json{{"ok", *enabled}}
                                     : nlohmann::ordered_json{{"error", enabled.error()}});
        } else if (action == "enable" || action == "disable") {
            auto done = action == "enable" ? platform.autostart_enable() : platform.autostart_disable();
            answer_json(res, done ? nlohmann::ordered_json{{"ok", nullptr}} : nlohmann::ordered_json{{"error", done.error()}});
        } else {
            answer_json(res, {{"error", "action inconnue"}}, 400);
        }
    }));

    // Test controls.
    server.Post("/test/clock", guarded([&](const httplib::Request& req, httplib::Response& res) {
        auto body = body_json(req);
        LocalTime t;
        if (body.is_discarded() || !body.contains("now") || !body["now"].is_string() ||
            !parse_stamp(body["now"].get<std::string>(), t)) {
            answer_json(res, {{"error", "now: YYYY-MM-DDTHH:MM:SS attendu"}}, 400);
            return;
        }
        clock.set(t);
        // Echoes the time as the clock now holds it, formatted again from the parsed value.
        answer_json(res, {{"ok", format_stamp(t)}});
    }));
    server.Post("/test/background-refresh", guarded([&](const httplib::Request&, httplib::Response& res) {
        // Runs on the request's own thread, so the work has returned by the time the test gets its
        // answer.
        background_refresh(state);
        answer_json(res, {{"ok", nullptr}});
    }));
    server.Post("/test/alert-loop", guarded([&](const httplib::Request&, httplib::Response& res) {
        auto counts = refresh_alerts(state);
        answer_json(res, {{"ok", {{"urgent", counts.urgent}, {"overdue", counts.overdue}}}});
    }));
    // As the window does when the notification server reports a pressed button (ActionInvoked).
    server.Post("/test/notification-action", guarded([&](const httplib::Request& req, httplib::Response& res) {
        auto body = body_json(req);
        if (body.is_discarded() || !body.contains("key") || !body["key"].is_string()) {
            answer_json(res, {{"error", "key: texte attendu"}}, 400);
            return;
        }
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        // Goes through the main thread like the commands do, so it cannot run in the middle of
        // another queued job. The wait below holds the answer back until the action has been
        // handled.
        main_thread.post([&state, key = body["key"].get<std::string>(), done] {
            handle_notification_action(state, key);
            done->set_value();
        });
        finished.wait();
        answer_json(res, {{"ok", nullptr}});
    }));
    server.Get("/test/platform", guarded([&](const httplib::Request&, httplib::Response& res) {
        answer_json(res, platform.recorded());
    }));
    server.Post("/test/folder-choice", guarded([&](const httplib::Request& req, httplib::Response& res) {
        auto body = body_json(req);
        // The member must be present even when it is null: null is passed on as "no path", while
        // leaving it out is an error.
        if (body.is_discarded() || !body.contains("path") || !(body["path"].is_string() || body["path"].is_null())) {
            answer_json(res, {{"error", "path: texte ou null attendu"}}, 400);
            return;
        }
        platform.script_folder_choice(body["path"].is_null()
                                          ? std::nullopt
                                          : std::optional<std::filesystem::path>(body["path"].get<std::string>()));
        answer_json(res, {{"ok", nullptr}});
    }));
    server.Post("/test/file-choice", guarded([&](const httplib::Request& req, httplib::Response& res) {
        auto body = body_json(req);
        if (body.is_discarded() || !body.contains("path") || !(body["path"].is_string() || body["path"].is_null())) {
            answer_json(res, {{"error", "path: texte ou null attendu"}}, 400);
            return;
        }
        platform.script_file_choice(body["path"].is_null()
                                        ? std::nullopt
                                        : std::optional<std::filesystem::path>(body["path"].get<std::string>()));
        answer_json(res, {{"ok", nullptr}});
    }));
    server.Post("/test/default-handler", guarded([&](const httplib::Request& req, httplib::Response& res) {
        auto body = body_json(req);
        if (body.is_discarded() || !body.contains("fail") || !(body["fail"].is_string() || body["fail"].is_null())) {
            answer_json(res, {{"error", "fail: texte ou null attendu"}}, 400);
            return;
        }
        platform.script_default_handler_failure(body["fail"].is_null() ? std::nullopt
                                                                       : std::optional(body["fail"].get<std::string>()));
        answer_json(res, {{"ok", nullptr}});
    }));

    // The interface: files from the built folder, index.html (with the bridge) for every other path.
    const std::filesystem::path ui_root = options.ui_dir;
    // The window's own policy, so that the browser tests run under the rules users get.
    // The server the core really reaches (REMDEX_SERVER_URL included) is the one the page may reach.
    const std::string policy = content_security_policy(server_base_url(state.config()));
    // Reads the file on each request, so a rebuilt interface shows up without a restart, and
    // no-store keeps the browser from reusing an old page.
    auto serve_index = [ui_root, policy](httplib::Response& res) {
        auto index = read_file(ui_root / "index.html");
        if (!index) {
            res.status = 404;
            res.set_content("interface not built: " + (ui_root / "index.html").string(), "text/plain");
            return;
        }
        std::string tag = "<script src=\"/__remdex_bridge.js\"></script>";
        auto head = index->find("<head>");
        // 6 is the length of "<head>", so the tag lands right behind it, ahead of the page's own
        // scripts, which may then rely on window.__REMDEX__.
        if (head != std::string::npos) index->insert(head + 6, tag);
        else index->insert(0, tag);
        res.set_header("Cache-Control", "no-store");
        res.set_header("Content-Security-Policy", policy);
        res.set_content(*index, "text/html; charset=utf-8");
    };
    // Registered before the catch-all, since the first matching route wins. It asks for no token
    // because a script tag cannot send the header.
    server.Get("/__remdex_bridge.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(bridge_script()), "text/javascript; charset=utf-8");
    });
    server.Get(".*", [ui_root, serve_index, policy](const httplib::Request& req, httplib::Response& res) {
        // index.html is a real file too, but served as one it would lack the bridge tag.
        if (req.path == "/" || req.path == "/index.html") return serve_index(res);
        auto file = resolve_ui_path(ui_root, req.path);
        // Paths that match no file get the page itself with status 200, so reloading an address
        // made by the page's router works.
        if (!file) return serve_index(res);
        auto content = read_file(*file);
        if (!content) return serve_index(res);
        res.set_header("Content-Security-Policy", policy);
        res.set_content(*content, content_type_for(*file));
    });

    int port = options.port;
    // Port 0 lets the system choose. Both ways of binding report failure as -1, so one check
    // covers them.
    if (port == 0) port = server.bind_to_any_port("127.0.0.1");
    else if (!server.bind_to_port("127.0.0.1", port)) port = -1;
    if (port <= 0) {
        std::cerr << "cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }
    // Printed between binding and listening: the real port is known by now, and the next call
    // blocks. std::endl flushes, so a program reading this output gets the address at once.
    std::cout << "listening on http://127.0.0.1:" << port << "/?token=" << token << std::endl;
    server.listen_after_bind();
    return 0;
}

}  // namespace remdex::devbridge
