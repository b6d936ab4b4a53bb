// The desktop shell's pure parts: what the custom scheme serves, the page's policy, the
// tray pixmap format, the autostart entry, how paths reach the default handler and the
// loading of the web module packed into the program.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <glib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "shell/gtk/autostart.h"
#include "shell/gtk/bridge.h"
#include "shell/gtk/channel.h"
#include "shell/gtk/page_calls.h"
#include "shell/gtk/gtk_platform.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/status_notifier.h"
#include "core/app/page_policy.h"
#include "core/lib/desktop_entry.h"
#include "shell/gtk/ui_resources.h"
#include "shell/gtk/web_environment.h"
#include "shell/gtk/web_module_loader.h"
#include "support/test_support.h"

namespace remdex::gtk {
namespace {

// The process id in the name keeps two runs at the same moment apart, and the removal clears what
// an earlier run with the same id left. The caller removes the folder when done.
std::filesystem::path fresh_folder(const char* name) {
    auto folder = std::filesystem::temp_directory_path() / (std::string("remdex-shell-") + name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// The kernel lists the mappings of this process with the path behind them, so a search in that
// text tells whether a library is loaded. The list is read anew on each call, which lets a test
// compare before and after.
bool maps_library(std::string_view name) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find(name) != std::string::npos;
}

// The program links no WebKit: the packed module brings it in, once, from memory.
TEST(WebModule, LoadsFromTheProgramOnFirstUse) {
    // This has to come before the first call of web_module: together with the same search after
    // loading, it shows that the call is what maps the library.
    ASSERT_FALSE(maps_library("libwebkit2gtk")) << "WebKit mapped before the module was asked for";
    // A passing shortage of the system is told, and not kept: the next call loads the module.
    for (int error : {EMFILE, ENOMEM}) {
        // Static, because the lambda below has to become a plain function pointer and so cannot
        // capture the error. It is assigned again on each pass, since a static initialiser would
        // run only once.
        static int failing_with;
        failing_with = error;
        // Stands in for memfd_create and fails the way the real call does, with -1 and the reason
        // in errno.
        auto failed = web_module(+[](const char*, unsigned int) {
            errno = failing_with;
            return -1;
        });
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error(), std::string("memfd_create : ") + std::strerror(error));
    }
    // Called after two failures in the same process, so a success here also shows that neither
    // failure was remembered.
    auto first = web_module();
    ASSERT_TRUE(first.has_value()) << first.error();
    const RemdexWebApi* api = *first;
    EXPECT_EQ(api->version, remdex_web_version);
    // The entries have different function types; as plain addresses they fit in one list.
    for (auto* entry : {reinterpret_cast<const void*>(api->context_new), reinterpret_cast<const void*>(api->view_new),
                        reinterpret_cast<const void*>(api->run_script), reinterpret_cast<const void*>(api->reply_free)})
        EXPECT_NE(entry, nullptr);
    EXPECT_TRUE(maps_library("libwebkit2gtk"));
    // The kernel shows a file made by memfd_create as /memfd: and its name, so this mapping proves
    // that the module came from memory and not from a file on disk.
    EXPECT_TRUE(maps_library("/memfd:remdex-web"));
    auto again = web_module();
    ASSERT_TRUE(again.has_value());
    // The same address means that the second call hands out the table already loaded.
    EXPECT_EQ(*again, api);
}

// The web process is told its render node so that the program never opens GL to ask.
TEST(WebEnvironment, FirstRenderNodeOrNone) {
    struct Case {
        std::vector<std::string> files;
        std::string want;
    };
    // The lowest number wins, whatever the order of creation. Numbers are compared as numbers: as
    // text "renderD128" would sort before "renderD99", yet 99 is wanted. Entries such as card0 and
    // by-path do not count.
    const std::vector<Case> cases = {
        {{"card0", "renderD129", "renderD128"}, "renderD128"},
        {{"card1", "renderD99", "renderD128"}, "renderD99"},
        {{"card0", "by-path"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        testing::TempFolder dir;
        // Plain files of one byte are enough here, so the choice rests on the names and not on
        // real devices.
        for (const auto& name : c.files) std::ofstream(dir.path() / name).put('\n');
        // The result is a full path, hence the join with the folder. An empty want in the table
        // stands for the word "none".
        std::string want = c.want.empty() ? "none" : (dir.path() / c.want).string();
        EXPECT_EQ(render_node_for_web(dir.path()), want) << c.files.size() << " entries";
    }
    // A folder that cannot be listed gives the same answer as one without a render node, rather
    // than an exception.
    EXPECT_EQ(render_node_for_web("/nonexistent/dri"), "none");
}

// The environment belongs to the whole process, so both variables are first put in a known state.
// One is set and one is absent, which shows in a single call that a present value is kept and a
// missing one filled in.
TEST(WebEnvironment, AUsersOwnValueStands) {
    setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/renderD130", 1);
    unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
    prepare_web_environment();
    EXPECT_STREQ(std::getenv("WEBKIT_WEB_RENDER_DEVICE_FILE"), "/dev/dri/renderD130");
    EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
    unsetenv("WEBKIT_WEB_RENDER_DEVICE_FILE");
    prepare_web_environment();
    // Only the presence is checked, since the value depends on the render nodes of the machine
    // running the test.
    EXPECT_NE(std::getenv("WEBKIT_WEB_RENDER_DEVICE_FILE"), nullptr);
}

// Besides the plain cases, the table fixes three rules: case is ignored (app.CSS), the last
// extension decides (fra.traineddata.gz is gzip), and a dot in a folder name is no extension, so
// assets/v1.2/README falls back to the general binary type.
TEST(UiResources, MimeTypesByExtension) {
    struct Case {
        const char* path;
        const char* type;
    } cases[] = {
        {"index.html", "text/html"},           {"assets/index-4f2a.js", "text/javascript"},
        {"assets/app.CSS", "text/css"},        {"ocr/tesseract-core.wasm", "application/wasm"},
        {"ocr/fra.traineddata.gz", "application/gzip"}, {"fonts/inter.woff2", "font/woff2"},
        {"icon.svg", "image/svg+xml"},         {"photo.jpeg", "image/jpeg"},
        {"assets/v1.2/README", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(mime_type_for(c.path), c.type) << c.path;
}

TEST(UiResources, UnknownPathsServeTheIndex) {
    auto index = find_resource("/index.html");
    ASSERT_FALSE(index.data.empty());
    EXPECT_EQ(index.mime_type, "text/html");
    // Routes of the page, a missing asset and a path climbing out of the root are all treated
    // alike: what is not a packed file gets the index, so the page can do its own routing.
    for (const char* path : {"/", "", "/echeances", "/reglages/", "/assets/missing.js", "/../../etc/passwd"}) {
        auto served = find_resource(path);
        // The addresses are compared, not the contents: the very same bytes are served, without a
        // copy.
        EXPECT_EQ(served.data.data(), index.data.data()) << path;
        EXPECT_EQ(served.mime_type, "text/html") << path;
    }
}

TEST(UiResources, PolicyNamesEveryDirectiveAndTheServerOrigin) {
    auto policy = content_security_policy("https://remdex.be/api/v1");
    EXPECT_EQ(policy,
              "default-src 'self' remdex:; img-src 'self' data: blob:; frame-src 'self' blob: data:; "
              "object-src 'self' blob: data:; media-src 'self' blob: data: mediastream:; "
              "style-src 'self' 'unsafe-inline'; font-src 'self' data:; script-src 'self' 'wasm-unsafe-eval'; "
              "connect-src 'self' remdex: https://remdex.be blob: data:");
    EXPECT_NE(content_security_policy("http://127.0.0.1:8123").find("connect-src 'self' remdex: http://127.0.0.1:8123 blob:"),
              std::string::npos);
    // An address without an origin adds nothing: the list goes straight from remdex: to blob:, and
    // the rest of the policy still stands.
    EXPECT_NE(content_security_policy("not a url").find("connect-src 'self' remdex: blob: data:"), std::string::npos);
}

// The host is lowered, path and query are cut, and a port is kept. Without a scheme or without a
// host the result is empty, which is what leaves the server out of the policy.
TEST(UiResources, OriginOfAUrl) {
    EXPECT_EQ(url_origin("https://Remdex.be/x?y"), "https://remdex.be");
    EXPECT_EQ(url_origin("http://127.0.0.1:9000"), "http://127.0.0.1:9000");
    EXPECT_EQ(url_origin("remdex.be/path"), "");
    EXPECT_EQ(url_origin("https://"), "");
}

TEST(Bridge, OnlyTheAppOriginCounts) {
    EXPECT_TRUE(is_app_uri("remdex://app/"));
    EXPECT_TRUE(is_app_uri("remdex://app/echeances?x=1#top"));
    // The host has to match as a whole: "app.evil" starts with "app" and is still refused. A user
    // name before the host is refused as well.
    EXPECT_FALSE(is_app_uri("remdex://app.evil/"));
    EXPECT_FALSE(is_app_uri("remdex://other/"));
    EXPECT_FALSE(is_app_uri("remdex://user@app/"));
    EXPECT_FALSE(is_app_uri("https://app/"));
    EXPECT_FALSE(is_app_uri("about:blank"));
    // A view may have no address yet, so a null pointer is a valid question and the answer is no.
    EXPECT_FALSE(is_app_uri(nullptr));
}

TEST(Bridge, EventScriptCarriesNameAndPayloadAsJson) {
    // The payload reaches the page with its members in the order they were written.
    auto script = event_script("alerts-updated", nlohmann::ordered_json{{"urgent", 2}, {"overdue", 0}});
    // The script first tests that window.__remdexDeliver exists, so it does nothing on a page
    // without it. The ordered type keeps urgent before overdue; the default JSON type would sort
    // the names and swap them.
    EXPECT_EQ(script, R"(window.__remdexDeliver && window.__remdexDeliver("alerts-updated", {"urgent":2,"overdue":0});)");
    // Text that would end a script or a string stays inside its JSON literal.
    auto tricky = event_script("x", "</script>\u2028\"é");
    EXPECT_NE(tricky.find(R"("</script>\u2028\"\u00e9")"), std::string::npos) << tricky;
}

TEST(Bridge, ScriptCarriesItsToken) {
    auto script = bridge_script("abc123");
    EXPECT_NE(script.find("var token = 'abc123';"), std::string::npos);
    EXPECT_NE(script.find("__REMDEX__"), std::string::npos);
}

// A stand-in for the web module: the page's address is ours, scripts are recorded.
std::vector<std::string> scripts_run;
// The address given here passes is_app_uri, so the bridge sees its own page. The lambdas capture
// nothing and thus convert to the function pointers of the table; that is why the scripts go to a
// variable outside it.
const RemdexWebApi recording_web = [] {
    RemdexWebApi api{};
    api.view_uri = [](GtkWidget*) -> const char* { return "remdex://app/"; };
    api.run_script = [](GtkWidget*, const char* script) { scripts_run.emplace_back(script); };
    return api;
}();

// Takes the number just after "id":, which is five characters long, so a script holding {"id":7}
// gives 7. A script without an id gives -1 rather than being skipped, so an unexpected one makes
// the comparison fail.
std::vector<int> delivered_ids() {
    std::vector<int> ids;
    for (const auto& script : scripts_run) {
        auto at = script.find("\"id\":");
        ids.push_back(at == std::string::npos ? -1 : std::stoi(script.substr(at + 5)));
    }
    return ids;
}

TEST(Bridge, EventsWaitForAComingPageAndAreDroppedWhenNoneComes) {
    int widget_stand_in = 0;
    auto* view = reinterpret_cast<GtkWidget*>(&widget_stand_in);
    auto open = [](int id) { return nlohmann::ordered_json{{"id", id}}; };

    struct Case {
        const char* name;
        std::function<void(Bridge&)> before_view;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {"no page on its way: dropped", [&](Bridge& b) { b.deliver_event("open-deadline", open(1)); }, {}},
        {"a page on its way: held until it has loaded, in order",
         [&](Bridge& b) {
             b.expect_page();
             b.deliver_event("open-deadline", open(1));
             b.deliver_event("open-deadline", open(2));
         },
         {1, 2}},
        {"at most sixteen held: the oldest go first",
         [&](Bridge& b) {
             b.expect_page();
             for (int id = 1; id <= 20; ++id) b.deliver_event("open-deadline", open(id));
         },
         {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
        {"hidden before the view came: what waited is dropped",
         [&](Bridge& b) {
             b.expect_page();
             b.deliver_event("open-deadline", open(1));
             b.detach();
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scripts_run.clear();
        Bridge bridge([](std::uint64_t, const std::string&) {});
        c.before_view(bridge);
        bridge.attach(recording_web, view);
        bridge.page_state(false);
        EXPECT_TRUE(scripts_run.empty()) << "nothing reaches a page still loading";
        bridge.page_state(true);
        EXPECT_EQ(delivered_ids(), c.expected);
        // Once the page stands, events go straight to it.
        scripts_run.clear();
        bridge.deliver_event("open-deadline", open(99));
        EXPECT_EQ(delivered_ids(), std::vector<int>{99});
    }
}

// The window's channel: frames cut from any split of the stream; what cannot be trusted ends it.
TEST(Channel, FramesFromAnySplitAndBrokenStreamsRefused) {
    std::string stream = encode_frame({{"t", "page"}, {"id", 7}}, "{\"kind\":\"invoke\"}") +
                         encode_frame({{"t", "event"}, {"name", "é"}}, std::string("a\0b\nc", 5)) +
                         encode_frame({{"t", "hide"}});
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{5}, std::size_t{30},
                            stream.size() - 1, stream.size()}) {
        SCOPED_TRACE(cut);
        FrameReader reader;
        auto first = reader.feed(std::string_view(stream).substr(0, cut));
        auto rest = reader.feed(std::string_view(stream).substr(cut));
        ASSERT_TRUE(first && rest);
        std::vector<Frame> frames = std::move(*first);
        for (auto& frame : *rest) frames.push_back(std::move(frame));
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_EQ(frames[0].head["id"], 7);
        EXPECT_EQ(frames[0].body, "{\"kind\":\"invoke\"}");
        EXPECT_EQ(frames[1].head["name"], "é");
        EXPECT_EQ(frames[1].body, std::string("a\0b\nc", 5)) << "bodies pass as they are";
        EXPECT_EQ(frames[2].head["t"], "hide");
        EXPECT_EQ(frames[2].body, "");
    }

    auto raw = [](std::uint32_t size, const std::string& content) {
        std::string frame;
        for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((size >> shift) & 0xff));
        return frame + content;
    };
    struct Broken {
        const char* name;
        std::string stream;
    };
    const std::vector<Broken> broken = {
        {"larger than the bound", raw(static_cast<std::uint32_t>(max_frame_size + 1), "")},
        {"no head line", raw(5, "hello")},
        {"a head that is not an object", raw(4, "[1]\n")},
        {"a head without its kind", raw(9, "{\"id\":1}\n")},
        {"a kind that is not a text", raw(8, "{\"t\":1}\n")},
    };
    for (const auto& c : broken) {
        SCOPED_TRACE(c.name);
        FrameReader reader;
        EXPECT_FALSE(reader.feed(c.stream));
        EXPECT_FALSE(reader.feed(encode_frame({{"t", "hide"}}))) << "nothing is read past a broken frame";
    }
}

// Two ends on the main loop: frames arrive in order, however large; the peer's end is seen once.
TEST(Channel, CarriesFramesBothWaysAndSeesThePeerGo) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    std::vector<Frame> heard, answers;
    int closed = 0;
    auto resident =
        std::make_unique<Channel>(ends[0], [&](Frame f) { answers.push_back(std::move(f)); }, [&] { ++closed; });
    auto window = std::make_unique<Channel>(ends[1], [&](Frame f) { heard.push_back(std::move(f)); }, [] {});
    // Larger than what the socket holds at once: it goes out as the peer reads.
    std::string big(8u << 20, 'x');
    for (int id = 1; id <= 3; ++id) resident->send({{"t", "page"}, {"id", id}}, id == 2 ? big : std::to_string(id));
    window->send({{"t", "close"}});
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((heard.size() < 3 || answers.empty()) && std::chrono::steady_clock::now() < until)
        g_main_context_iteration(nullptr, TRUE);
    ASSERT_EQ(heard.size(), 3u);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].head["t"], "close");
    for (int id = 1; id <= 3; ++id) EXPECT_EQ(heard[id - 1].head["id"], id);
    EXPECT_EQ(heard[1].body.size(), big.size());
    EXPECT_EQ(heard[2].body, "3");

    window.reset();  // the window process dies
    until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!closed && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(resident->is_open());
    resident->send({{"t", "hide"}});  // nothing happens once closed
}

// The resident answers what the window passes on as it would the page's own message.
TEST(PageCalls, AnswersAsThePageWouldBeAnswered) {
    remember_main_thread();
    testing::TestApp app;
    WorkerPool workers(1);
    struct Case {
        const char* name;
        std::string message;
        std::string expected_start;
    };
    const std::vector<Case> cases = {
        {"not JSON", "not json", R"({"error":"Message inconnu"})"},
        {"not an object", "[1,2]", R"({"error":"Message inconnu"})"},
        {"an unknown kind", R"({"kind":"shell","line":"rm -rf /"})", R"({"error":"Message inconnu"})"},
        {"a command without its name", R"({"kind":"invoke"})", R"({"error":"Message inconnu"})"},
        {"an unknown command", R"({"kind":"invoke","cmd":"no_such","args":{}})", R"({"error":")"},
        {"a decoding error names the argument", R"({"kind":"invoke","cmd":"complete_deadline","args":{"id":1.5}})",
         R"({"error":")"},
        {"the snapshot, written directly", R"({"kind":"invoke","cmd":"get_snapshot","args":{}})", R"({"ok":{)"},
        {"a worker command", R"({"kind":"invoke","cmd":"notification_permission","args":{}})", R"({"ok":"granted"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> answer;
        answer_page_message(*app.state, workers, c.message, [&](std::string envelope) { answer = std::move(envelope); });
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!answer && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->starts_with(c.expected_start)) << *answer;
    }
}

TEST(Tray, PixmapIsArgbInNetworkOrder) {
    // Alpha moves from the end to the front: the pixel 10, 20, 30, 40 becomes 40, 10, 20, 30.
    // Network order puts the highest byte first, whatever the byte order of the machine.
    RgbaImage image{2, 1, {10, 20, 30, 40, 255, 0, 128, 255}};
    EXPECT_EQ(argb32_network_order(image), (std::vector<std::uint8_t>{40, 10, 20, 30, 255, 255, 0, 128}));
    EXPECT_TRUE(argb32_network_order(RgbaImage{}).empty());
    // Two by two pixels need 16 bytes and only 4 are there; the result is empty instead of a read
    // past the end.
    EXPECT_TRUE(argb32_network_order(RgbaImage{2, 2, {1, 2, 3, 4}}).empty());  // short buffer
}

TEST(Autostart, ExecArgumentQuoting) {
    // A path without special characters stays bare; a space is enough to bring the quotes.
    EXPECT_EQ(desktop_exec_argument("/usr/bin/remdex"), "/usr/bin/remdex");
    EXPECT_EQ(desktop_exec_argument("/opt/my apps/remdex"), "\"/opt/my apps/remdex\"");
    // Inside quotes: \" \$ are escaped, and the escaping backslash is doubled by the string rules.
    EXPECT_EQ(desktop_exec_argument("/a\"b$c"), "\"/a\\\\\"b\\\\$c\"");
    // A percent sign starts a field code in an Exec line, so it is doubled. It does not call for
    // quotes by itself.
    EXPECT_EQ(desktop_exec_argument("/x/100%"), "/x/100%%");
}

TEST(Autostart, WriteQueryRemove) {
    auto config = fresh_folder("autostart");
    auto file = autostart_file(config, "be.remdex.Remdex");
    EXPECT_EQ(file, config / "autostart" / "be.remdex.Remdex.desktop");
    // A missing entry is a plain answer, off, and not an error.
    EXPECT_EQ(autostart_query(file), false);

    // Only the configuration folder exists so far, so writing also has to create the autostart
    // folder inside it.
    ASSERT_TRUE(autostart_write(file, "/opt/Remdex Beta/remdex"));
    EXPECT_EQ(autostart_query(file), true);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // The line breaks on both sides pin the whole line: the quotes close after the path, and
    // --hidden stays an argument of its own.
    EXPECT_NE(text.str().find("\nExec=\"/opt/Remdex Beta/remdex\" --hidden\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("\nName=Remdex\n"), std::string::npos);

    // The desktop's own switch turns it off without removing the file.
    std::ofstream(file, std::ios::app) << "Hidden=true\n";
    // The temporary stream closed at the end of its statement, so the added line is on disk before
    // the file is read again.
    EXPECT_EQ(autostart_query(file), false);

    ASSERT_TRUE(autostart_remove(file));
    EXPECT_EQ(autostart_query(file), false);
    EXPECT_TRUE(autostart_remove(file)) << "removing twice is not a failure";
    std::filesystem::remove_all(config);
}

TEST(DefaultHandler, PathsBecomeFileUris) {
    // Text that already carries a scheme passes through unchanged, whether or not the scheme is a
    // web one.
    EXPECT_EQ(uri_for_default_handler("https://remdex.be/politique-confidentialite"),
              "https://remdex.be/politique-confidentialite");
    EXPECT_EQ(uri_for_default_handler("webcal://remdex.be/feed/x.ics"), "webcal://remdex.be/feed/x.ics");
    EXPECT_EQ(uri_for_default_handler("mailto:a@b.be"), "mailto:a@b.be");
    // Each UTF-8 byte outside ASCII is escaped on its own, so é becomes %C3%A9 and the space %20,
    // while the slashes stay as separators.
    EXPECT_EQ(uri_for_default_handler("/tmp/remdex-documents/facture été.pdf"),
              "file:///tmp/remdex-documents/facture%20%C3%A9t%C3%A9.pdf");
    // A colon further along does not turn an absolute path into an address with a scheme.
    EXPECT_EQ(uri_for_default_handler("/tmp/a:b/c.txt"), "file:///tmp/a:b/c.txt");
}

TEST(DetachedCommand, RunsInItsOwnSessionWithoutBeingWaitedFor) {
    auto folder = fresh_folder("detached");
    auto out = folder / "out.txt";
    GtkPlatform platform("be.remdex.Remdex");
    // The command outlives the call: the call returns while it still sleeps.
    auto line = "sleep 0.3; cut -d' ' -f6 /proc/$$/stat > '" + (folder / "tmp").string() + "'; mv '" + (folder / "tmp").string() +
                "' '" + out.string() + "'";
    auto started_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(platform.start_detached(line));
    // The limit lies below the 300 ms the command sleeps, so a call that waited for its end would
    // exceed it.
    EXPECT_LT(std::chrono::steady_clock::now() - started_at, std::chrono::milliseconds(250));
    EXPECT_FALSE(std::filesystem::exists(out));
    // Waits at most about five seconds, 100 times 50 ms, and stops as soon as the file is there.
    // The command writes to another name and renames at the end, so the file is complete once it
    // exists.
    for (int i = 0; i < 100 && !std::filesystem::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(std::filesystem::exists(out));
    std::ifstream in(out);
    // The command wrote the sixth field of its shell's stat entry, which is the session id.
    long session = 0;
    in >> session;
    EXPECT_GT(session, 0);
    EXPECT_NE(session, static_cast<long>(getsid(0)));
    std::filesystem::remove_all(folder);
}

TEST(MainThread, AReplyLastHeldByAWorkerIsReleasedOnTheMainThread) {
    // Marks the calling thread, here the one running the test, as the main thread for the releases
    // below.
    remember_main_thread();
    struct Held {
        std::thread::id* released_on;
        explicit Held(std::thread::id* where) : released_on(where) {}
        // Records the thread the destructor runs on, in a variable that outlives the object.
        ~Held() { *released_on = std::this_thread::get_id(); }
    };
    std::thread::id released_on;
    auto reply = make_shared_on_main<Held>(&released_on);
    // As with a worker command: the main thread's copy goes first, the worker's copy last.
    std::thread worker([copy = reply]() mutable {
        // The pause lets the main thread drop its copy first, so that the last one is the
        // worker's.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        copy.reset();
    });
    reply.reset();
    worker.join();
    // A default id belongs to no thread, so equality means that the destructor has not run yet:
    // the release is only queued. The join before it makes the variable ready to read here.
    EXPECT_EQ(released_on, std::thread::id()) << "released on the worker";
    // Runs the pending work of the default main context without blocking and stops when none is
    // left. The queued release happens in here, on this thread.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(released_on, std::this_thread::get_id());

    // Dropped on the main thread, it goes at once.
    auto here = make_shared_on_main<Held>(&released_on);
    // Clears the id recorded above; otherwise the last check would pass even if nothing were
    // released.
    released_on = {};
    here.reset();
    EXPECT_EQ(released_on, std::this_thread::get_id());
}

// Written by a static object's destructor: exit_process must not run it.
std::string static_marker;
// With an empty marker the destructor writes nothing, so a process that never set a path leaves no
// file at its end.
struct StaticWitness {
    ~StaticWitness() {
        if (!static_marker.empty()) std::ofstream(static_marker) << "destroyed";
    }
};

TEST(ExitProcess, FlushesOutputAndRunsNoDestructor) {
    // The child runs this body again in a process of its own: the folder must not depend on the pid.
    auto folder = std::filesystem::temp_directory_path() / "remdex-shell-exit-process";
    // The child passes here too and makes the folder anew before it writes. The parent reads only
    // after the child has ended, so it finds the child's files.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    auto output = folder / "stdout.txt";
    auto marker = folder / "static-destroyed";
    // Prepares everything an ordinary exit would touch, a static object, an exit handler, buffered
    // output and a running thread, then leaves through exit_process. What is left in the folder
    // tells which of them were handled.
    auto ending = [&] {
        remember_main_thread();
        // A local static is built when control first reaches it, so its destructor is registered
        // only in the process that runs this lambda.
        static StaticWitness witness;
        static_marker = marker.string();
        // An exit handler takes no argument and cannot capture, so the path comes from the static
        // string.
        std::atexit([] { std::ofstream(static_marker + "-atexit") << "ran"; });
        // Output to a regular file is fully buffered, so the text below stays in memory until
        // something flushes it. Aborting on failure gives an ending that cannot be taken for code
        // 3.
        if (!std::freopen(output.c_str(), "w", stdout)) std::abort();
        std::fputs("buffered, not yet written", stdout);
        // A thread still busy with what static destructors would take away.
        std::thread([] { for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(1)); }).detach();
        GtkPlatform platform("be.remdex.Remdex");
        platform.exit_process(3);
    };
    // A fresh process for the child: this one may already have threads of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ending(), ::testing::ExitedWithCode(3), "");
    std::ifstream in(output);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The text was still in the buffer when exit_process was called, so finding it in the file
    // shows that the buffer was flushed.
    EXPECT_EQ(written, "buffered, not yet written");
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a static destructor ran";
    EXPECT_FALSE(std::filesystem::exists(marker.string() + "-atexit")) << "an exit handler ran";
    std::filesystem::remove_all(folder);
}

TEST(PackageInstallation, AptThroughPkexecWithoutItsTextPrompt) {
    // The path is an element of its own and meets no shell, so it needs no quoting. With --yes apt
    // asks nothing, and with --no-remove it fails rather than take another package away.
    EXPECT_EQ(package_install_command("/tmp/remdex-update/Remdex_1.4.0_setup.deb"),
              (std::vector<std::string>{"/usr/bin/pkexec", "--disable-internal-agent", "/usr/bin/apt-get", "install",
                                        "--yes", "--no-remove", "/tmp/remdex-update/Remdex_1.4.0_setup.deb"}));
}

TEST(PackageInstallation, OutcomesAsTextsForThePage) {
    struct Case {
        const char* script;
        std::optional<std::string> error;  // nullopt: installed
    } cases[] = {
        {"exit 0", std::nullopt},
        // pkexec: the user dismissed the request for rights, or there was nobody to ask.
        {"exit 126", "Installation non autorisée : Remdex reste dans sa version actuelle"},
        {"echo 'Error executing command as another user: Not authorized' >&2; exit 127",
         "Installation non autorisée : Remdex reste dans sa version actuelle"},
        {"printf 'Reading package lists...\nE: Unmet dependencies\n\n' >&2; exit 100",
         "Impossible d'installer la mise à jour : E: Unmet dependencies"},
        {"exit 1", "Impossible d'installer la mise à jour : code 1"},
        // Nothing is read from standard input: a prompt would end at once rather than wait.
        {"read answer && exit 0 || exit 4", "Impossible d'installer la mise à jour : code 4"},
    };
    // Codes 126 and 127 with "Not authorized" give the same refusal. For other failures the useful
    // line of the error output is shown, "E: Unmet dependencies" rather than the progress line
    // before it or the blank one after; when there is none, the exit code takes its place.
    for (const auto& c : cases) {
        // The shell plays the installer, so each case chooses its own exit code and error output,
        // and no rights are asked for.
        auto outcome = run_package_installation({"/bin/sh", "-c", c.script});
        if (!c.error)
            EXPECT_TRUE(outcome) << c.script;
        else
            EXPECT_EQ(outcome ? std::string("installed") : outcome.error(), *c.error) << c.script;
    }
    auto missing = run_package_installation({"/nonexistent/pkexec"});
    ASSERT_FALSE(missing);
    // Searching backwards from position 0 can only match at the start. The rest of the text is
    // left open, as only the fixed beginning matters here.
    EXPECT_EQ(missing.error().rfind("Impossible de lancer l'installation : ", 0), 0u) << missing.error();
}

}  // namespace
}  // namespace remdex::gtk
