// Photos and attached documents: data URLs both ways, limits, listing, and opening a copy
// in the per-user folder of the temporary folder.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "core/documents/attachments.h"
#include "core/lib/data_url.h"
#include "core/lib/commands.h"
#include "core/lib/unicode_text.h"
#include "support/test_support.h"

using namespace remdex;
using remdex::testing::at;
using remdex::testing::TestApp;
using json = nlohmann::json;

namespace {

// Decodes and runs a command on the calling thread, worker commands included, so the result is
// complete on return. The decoded form is used only to find a refusal; `run_command` gets the
// original JSON. A mistyped command name comes back as an error.
CommandResult call(TestApp& app, const std::string& name, const json& args) {
    const Command* command = find_command(name);
    if (!command) return std::unexpected("no command " + name);
    if (auto decoded = decode_arguments(*command, args); !decoded) return std::unexpected(decoded.error());
    return run_command(*app.state, *command, args);
}

// The uid is drawn in SQL from 16 random octets, so a test can seed several deadlines with
// distinct uids. The `updated_at` written here, 2025-01-01T08:00:00, is the value later checks use
// to tell whether a command touched the deadline.
std::int64_t seed_deadline(TestApp& app) {
    auto q = app.db().prepare(
        "INSERT INTO deadlines (kind, title, category, due_date, created_at, updated_at, uid)"
        " VALUES ('k', 'T', 'c', '2026-04-01', '2025-01-01T08:00:00', '2025-01-01T08:00:00', lower(hex(randomblob(16))))");
    EXPECT_TRUE(q->run());
    return app.db().last_insert_rowid();
}

CommandResult add(TestApp& app, std::int64_t deadline, const std::string& name, const std::string& data) {
    return call(app, "add_attachment", {{"id", deadline}, {"name", name}, {"data", data}});
}

// `value_or(false)` turns a database error into "no row", so either one fails the check.
std::int64_t count_attachments(TestApp& app) {
    auto q = app.db().prepare("SELECT COUNT(*) FROM attachments");
    EXPECT_TRUE(q->step().value_or(false));
    return q->column_int64(0);
}

std::string updated_at(TestApp& app, std::int64_t id) {
    auto q = app.db().prepare("SELECT updated_at FROM deadlines WHERE id = ?1");
    q->bind(1, id);
    EXPECT_TRUE(q->step().value_or(false));
    return q->column_text(0);
}

// Base64 of n zero octets, without going through the code under test.
std::string zeros_base64(std::size_t n) {
    // Three zero octets encode as `AAAA`, and the integer division must come first. For n = 5, 5 /
    // 3 * 4 gives 4 characters, and the remainder of 2 adds `AAA=`, making 8 in all.
    std::string text(n / 3 * 4, 'A');
    if (n % 3 == 1) text += "AA==";
    if (n % 3 == 2) text += "AAA=";
    return text;
}

// Reads the octets unchanged. A file that cannot be opened gives an empty string, so comparing
// with a non-empty text also proves that the file exists.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// ---- data URLs ----

TEST(DataUrl, Base64RoundTripsEveryLength) {
    // The fixed seed gives the same octets on every run, so a failure can be repeated.
    std::mt19937 random(7);
    // The lengths cover the three remainders modulo 3, and so the three paddings, on both small
    // and large inputs: 1000 leaves 1 and 65537 leaves 2.
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 1000u, 65537u}) {
        std::vector<std::uint8_t> octets(n);
        for (auto& o : octets) o = static_cast<std::uint8_t>(random());
        auto url = encode_data_url("application/pdf", octets);
        EXPECT_TRUE(url.starts_with("data:application/pdf;base64,")) << n;
        auto back = decode_document(url);
        ASSERT_TRUE(back) << n;
        EXPECT_EQ(back->octets, octets) << n;
        EXPECT_EQ(back->media_type, "application/pdf");
    }
    // A fixed expectation beside the round trip: an encoder and a decoder that were wrong in the
    // same way would still agree with each other. `ABC` gives `QUJD`, and the lone `D` gives
    // `RA==`.
    EXPECT_EQ(encode_data_url("text/plain", std::vector<std::uint8_t>{'A', 'B', 'C', 'D'}),
              "data:text/plain;base64,QUJDRA==");
}

TEST(DataUrl, DocumentHeadersAndFaults) {
    struct Case {
        const char* url;
        std::optional<std::string> type;  // nothing: refused with "Fichier illisible"
        std::size_t size;
    };
    // The type is taken when the header has `data:`, a non-empty type and `;base64`; otherwise it
    // falls back to `application/octet-stream`, and the payload is still read as Base64. Thus
    // `data:text/plain,QUJD` gives 3 octets. Missing padding, a space, a line break, the URL
    // alphabet's `-` and `_`, and a second comma are all refused.
    const std::vector<Case> cases = {
        {"data:application/pdf;base64,JVBERi0=", "application/pdf", 5},
        {"data:;base64,QUJD", "application/octet-stream", 3},
        {"data:text/plain,QUJD", "application/octet-stream", 3},
        {"text/plain;base64,QUJD", "application/octet-stream", 3},
        {",QUJD", "application/octet-stream", 3},
        {"data:image/png;base64,", "image/png", 0},
        {"data:a;base64,QUJD,", std::nullopt, 0},
        {"QUJD", std::nullopt, 0},
        {"data:x;base64,QUJ", std::nullopt, 0},
        {"data:x;base64,QU JD", std::nullopt, 0},
        {"data:x;base64,QUJD\n", std::nullopt, 0},
        {"data:x;base64,QU-_", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        auto read = decode_document(c.url);
        if (!c.type) {
            ASSERT_FALSE(read) << c.url;
            EXPECT_EQ(read.error(), "Fichier illisible") << c.url;
            continue;
        }
        ASSERT_TRUE(read) << c.url;
        EXPECT_EQ(read->media_type, *c.type) << c.url;
        EXPECT_EQ(read->octets.size(), c.size) << c.url;
    }
}

// Photos follow other rules than documents: an empty type stays empty, and a header that is not of
// the full form falls back to `image/jpeg`.
TEST(DataUrl, PhotoHeadersLimitsAndFaults) {
    struct Case {
        std::string url;
        std::string outcome;  // the media type, or the refusal
        bool accepted;
    };
    // `QUJ=` is refused for its leftover bits: two octets need 16 of the 18 bits, and `J` (9,
    // binary 001001) ends in 01 where zeros belong. The last two cases sit exactly on the size
    // limit and one octet above it.
    const std::vector<Case> cases = {
        {"data:image/png;base64,QUJD", "image/png", true},
        {"data:;base64,QUJD", "", true},  // an empty type is kept
        {",QUJD", "image/jpeg", true},
        {"data:image/png,QUJD", "image/jpeg", true},
        {"QUJD", "Image invalide", false},
        {"data:image/png;base64,QUJ=", "Image invalide", false},
        {"data:image/png;base64," + zeros_base64(photo_max_octets), "image/png", true},
        {"data:image/png;base64," + zeros_base64(photo_max_octets + 1), "Image trop lourde (8 Mo maximum)", false},
    };
    for (const auto& c : cases) {
        auto photo = decode_photo(c.url);
        // This must stop the test on a mismatch, since the next line reads the value or the error
        // accordingly. The URL is cut to 40 characters because the largest cases run to millions.
        ASSERT_EQ(photo.has_value(), c.accepted) << c.url.substr(0, 40);
        EXPECT_EQ(photo ? photo->media_type : photo.error(), c.outcome) << c.url.substr(0, 40);
    }
}

// ---- attachments ----

TEST(Attachments, AddListFetchAndDelete) {
    TestApp app("2026-03-10T09:00:00");
    auto id = seed_deadline(app);
    auto added = add(app, id, "Facture.pdf", "data:application/pdf;base64,JVBERi0=");
    ASSERT_TRUE(added) << added.error();
    // Comparing the dumped text fixes the order of the keys as well as their values. The size
    // counts decoded octets: `JVBERi0=` has 8 characters, one of them padding, hence 5.
    EXPECT_EQ(added->dump(),
              R"({"id":1,"deadlineId":1,"name":"Facture.pdf","mime":"application/pdf","size":5,)"
              R"("createdAt":"2026-03-10T09:00:00"})");
    // Adding a document moves the deadline's stamp from the seeded date to the clock's time.
    EXPECT_EQ(updated_at(app, id), "2026-03-10T09:00:00");

    auto listed = call(app, "list_attachments", {{"id", id}});
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->dump(), "[" + added->dump() + "]");
    auto data = call(app, "get_attachment_data", {{"attachmentId", 1}});
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, "data:application/pdf;base64,JVBERi0=");
    auto snapshot = call(app, "get_snapshot", json::object());
    // The snapshot carries the number of documents, not the list or their content.
    EXPECT_EQ((*snapshot)["deadlines"][0]["attachments"], 1);

    // Deleting leaves the deadline's stamp alone; a missing id is no error.
    app.clock.set(at("2026-03-11T09:00:00"));
    // The clock has just moved on by a day, so a deletion that stamped the deadline would show in
    // the check below. The second call finds nothing left to delete.
    ASSERT_TRUE(call(app, "delete_attachment", {{"attachmentId", 1}}));
    ASSERT_TRUE(call(app, "delete_attachment", {{"attachmentId", 1}}));
    EXPECT_EQ(updated_at(app, id), "2026-03-10T09:00:00");
    // Both commands that need the content refuse a missing id, unlike deletion. Listing a deadline
    // without documents gives an empty array.
    for (const char* name : {"get_attachment_data", "open_attachment"}) {
        auto gone = call(app, name, {{"attachmentId", 1}});
        ASSERT_FALSE(gone);
        EXPECT_EQ(gone.error(), "Document introuvable");
    }
    EXPECT_EQ(*call(app, "list_attachments", {{"id", id}}), json::array());
}

// The oversized document goes first, while the table is empty and the stamp is still the seeded
// one, so the checks after it show that a refusal changes neither.
TEST(Attachments, SizeLimitIsExact) {
    TestApp app;
    auto id = seed_deadline(app);
    auto too_big = add(app, id, "gros", "data:application/pdf;base64," + zeros_base64(document_max_octets + 1));
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error(), "Document trop lourd (20 Mo maximum)");
    EXPECT_EQ(count_attachments(app), 0);
    EXPECT_EQ(updated_at(app, id), "2025-01-01T08:00:00");
    auto just_fits = add(app, id, "gros", "data:application/pdf;base64," + zeros_base64(document_max_octets));
    ASSERT_TRUE(just_fits);
    EXPECT_EQ((*just_fits)["size"], document_max_octets);
    auto unreadable = add(app, id, "x", "pas une url");
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error(), "Fichier illisible");
}

// The limit counts the documents a deadline holds now. Ids 1 to 20 belong to the first deadline,
// so deleting id 5 frees one place there.
TEST(Attachments, TwentyPerDeadline) {
    TestApp app;
    auto id = seed_deadline(app);
    auto other = seed_deadline(app);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(add(app, id, "d" + std::to_string(i), "data:text/plain;base64,QUJD"));
    // The 21st is refused whatever its size; another deadline is not affected.
    auto refused = add(app, id, "vide", "data:text/plain;base64,");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "20 documents maximum par échéance");
    EXPECT_EQ(count_attachments(app), 20);
    ASSERT_TRUE(add(app, other, "autre", "data:text/plain;base64,QUJD"));
    ASSERT_TRUE(call(app, "delete_attachment", {{"attachmentId", 5}}));
    EXPECT_TRUE(add(app, id, "de nouveau", "data:text/plain;base64,QUJD"));
}

TEST(Attachments, NamesAreTrimmedAndCutByCharacters) {
    std::string long_ascii(130, 'n');
    // `é` takes two octets in UTF-8, so 120 of them are 240 octets. A cut at 120 octets would
    // leave 60 characters and fail the comparison.
    std::string long_accented;
    for (int i = 0; i < 130; ++i) long_accented += "é";
    std::string cut_accented;
    for (int i = 0; i < 120; ++i) cut_accented += "é";
    struct Case {
        std::string given;
        std::string stored;
    };
    // Trimming covers Unicode spaces such as U+00A0 and U+3000, and a name left empty becomes
    // `Document`. It happens before the cut: the last case starts with two spaces, so cutting
    // first would leave 118 letters instead of 120.
    const std::vector<Case> cases = {
        {"   ", "Document"},
        {"", "Document"},
        {"\u00a0\u3000 Reçu.pdf \t", "Reçu.pdf"},
        {long_ascii, long_ascii.substr(0, 120)},
        {"  " + long_accented, cut_accented},
    };
    TestApp app;
    auto id = seed_deadline(app);
    for (const auto& c : cases) {
        auto added = add(app, id, c.given, "data:text/plain;base64,QUJD");
        ASSERT_TRUE(added);
        EXPECT_EQ((*added)["name"], c.stored) << c.given;
    }
}

// The clock is set back before the third document, which therefore has the highest id and the
// earliest time. Sorting by id would put it last, and sorting by name would put `a` first, so
// neither can pass for the expected order.
TEST(Attachments, ListedByCreationTimeThenId) {
    TestApp app("2026-03-10T09:00:00");
    auto id = seed_deadline(app);
    ASSERT_TRUE(add(app, id, "b", "data:text/plain;base64,QUJD"));
    ASSERT_TRUE(add(app, id, "a", "data:text/plain;base64,QUJD"));  // same second: id order
    app.clock.set(at("2026-03-09T09:00:00"));
    ASSERT_TRUE(add(app, id, "plus ancien", "data:text/plain;base64,QUJD"));
    auto listed = call(app, "list_attachments", {{"id", id}});
    ASSERT_TRUE(listed);
    std::vector<std::string> names;
    for (const auto& a : *listed) names.push_back(a["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"plus ancien", "b", "a"}));
}

// ---- photo ----

TEST(Photo, FetchedAsDataUrlOrNull) {
    // A deadline without a photo and an unknown deadline both answer null, not an error. For the
    // stored octets `ABC`, a NULL type reads as `image/jpeg` while an empty type stays empty.
    TestApp app;
    auto id = seed_deadline(app);
    EXPECT_EQ(*call(app, "get_photo", {{"id", id}}), nullptr);
    EXPECT_EQ(*call(app, "get_photo", {{"id", 99}}), nullptr);
    ASSERT_TRUE(app.db().execute_batch("UPDATE deadlines SET photo = x'414243', photo_mime = 'image/png'"));
    EXPECT_EQ(*call(app, "get_photo", {{"id", id}}), "data:image/png;base64,QUJD");
    ASSERT_TRUE(app.db().execute_batch("UPDATE deadlines SET photo_mime = NULL"));
    EXPECT_EQ(*call(app, "get_photo", {{"id", id}}), "data:image/jpeg;base64,QUJD");
    ASSERT_TRUE(app.db().execute_batch("UPDATE deadlines SET photo_mime = ''"));
    EXPECT_EQ(*call(app, "get_photo", {{"id", id}}), "data:;base64,QUJD");
}

// ---- opening a copy ----

class OpenAttachment : public ::testing::Test {
protected:
    TestApp app{"2026-03-10T09:00:00"};
    // Gives the path only; the folder does not exist until a test or the command creates it.
    std::filesystem::path folder() { return app.platform.temp_folder() / "remdex-documents"; }
    std::int64_t add_named(const std::string& name, const std::string& base64) {
        auto added = add(app, deadline_, name, "data:text/plain;base64," + base64);
        EXPECT_TRUE(added);
        return (*added)["id"];
    }
    // Declared after `app` because members are initialised in the order of declaration, and
    // seeding needs the open database.
    std::int64_t deadline_ = seed_deadline(app);
};

TEST_F(OpenAttachment, WritesASanitisedCopyInAPrivateFolderAndOpensIt) {
    // Makes the next attachment id 12. SQLite adds a table's row to `sqlite_sequence` at its first
    // insert, so on a new database the UPDATE may match nothing; the INSERT then supplies the row.
    ASSERT_TRUE(app.db().execute_batch("UPDATE sqlite_sequence SET seq = 11 WHERE name = 'attachments';"
                                       "INSERT INTO sqlite_sequence (name, seq) SELECT 'attachments', 11"
                                       " WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'attachments')"));
    auto id = add_named("a:b?.txt", "QUJDREVG");
    ASSERT_EQ(id, 12);
    ASSERT_TRUE(call(app, "open_attachment", {{"attachmentId", id}}));
    // The id and a dash come before the name, and `:` and `?` each become `_`.
    const auto file = folder() / "12-a_b_.txt";
    EXPECT_EQ(app.platform.opened(), std::vector<std::string>{file.string()});
    EXPECT_EQ(file_text(file), "ABCDEF");
    struct stat info {};
    ASSERT_EQ(::stat(folder().c_str(), &info), 0);
    // The mask drops the file type bits that `st_mode` also holds.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Opening again replaces the copy; a shorter content leaves nothing of the longer one.
    ASSERT_TRUE(app.db().execute_batch("UPDATE attachments SET data = x'5859' WHERE id = 12"));
    ASSERT_TRUE(call(app, "open_attachment", {{"attachmentId", id}}));
    // Writing two octets over the old six without truncating would leave `XYCDEF`.
    EXPECT_EQ(file_text(file), "XY");
}

// The name starts with nine characters to replace, hence nine underscores. The accent, the space
// and the apostrophes stay as they are.
TEST_F(OpenAttachment, EveryReplacedCharacterAndOnlyThose) {
    auto id = add_named("/\\:*?\"<>|é 'x'.pdf", "QUJD");
    ASSERT_TRUE(call(app, "open_attachment", {{"attachmentId", id}}));
    EXPECT_TRUE(std::filesystem::exists(folder() / (std::to_string(id) + "-_________é 'x'.pdf")));
}

// Names are stored up to 120 characters; in a script of three- or four-octet characters that is
// more than a file name may hold. The copy's name is cut by octets, never inside a character.
TEST_F(OpenAttachment, LongNamesInWideCharactersAreCutToWhatAFileNameHolds) {
    // 116 characters of three octets plus `.pdf` make 352 octets, and 120 characters of four
    // octets make 480, both beyond the 255 a file name holds.
    std::string cjk, emoji;
    for (int i = 0; i < 116; ++i) cjk += "日";
    for (int i = 0; i < 120; ++i) emoji += "🗂";
    for (const std::string& name : {cjk + ".pdf", emoji}) {
        auto id = add_named(name, "QUJD");
        ASSERT_TRUE(call(app, "open_attachment", {{"attachmentId", id}})) << name;
        ASSERT_FALSE(app.platform.opened().empty());
        const std::string file = std::filesystem::path(app.platform.opened().back()).filename().string();
        EXPECT_LE(file.size(), 255u);
        // The lower bound catches a cut that drops more than needed. With a one-digit id, 2 octets
        // of prefix, 83 characters of three octets and `.pdf` make 255; for the emoji, 2 + 63 * 4
        // makes 254.
        EXPECT_GE(file.size(), 250u);
        EXPECT_TRUE(is_valid_utf8(file)) << file;
        EXPECT_TRUE(file.starts_with(std::to_string(id) + "-"));
        // The cut is taken from the stem, so an extension survives it, and a name without one does
        // not gain one.
        EXPECT_EQ(file.ends_with(".pdf"), name.ends_with(".pdf")) << file;
        EXPECT_EQ(file_text(app.platform.opened().back()), "ABC");
    }
}

TEST_F(OpenAttachment, ClosesAnOpenFolderItOwns) {
    std::filesystem::create_directories(folder());
    // The mode is set separately because the one given at creation is narrowed by the process's
    // umask.
    ASSERT_EQ(::chmod(folder().c_str(), 0777), 0);
    ASSERT_TRUE(call(app, "open_attachment", {{"attachmentId", add_named("a.txt", "QUJD")}}));
    struct stat info {};
    ASSERT_EQ(::stat(folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(OpenAttachment, RefusesSymbolicLinks) {
    auto elsewhere = app.folder.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    // The link needs an existing parent, and the temporary folder may not have been created yet.
    std::filesystem::create_directories(app.platform.temp_folder());
    std::filesystem::create_directory_symlink(elsewhere, folder());
    auto id = add_named("a.txt", "QUJD");
    auto through_folder = call(app, "open_attachment", {{"attachmentId", id}});
    EXPECT_FALSE(through_folder);
    // Besides the refusal, nothing may have been written through the link.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));

    // `remove` deletes the link itself, not the folder it points to. A real folder then takes its
    // place, so the second half tests a link at the copy's own path.
    std::filesystem::remove(folder());
    std::filesystem::create_directory(folder());
    auto target = elsewhere / "precious";
    std::ofstream(target) << "keep";
    // The link must bear the exact name the command will use, the id, a dash and the stored name;
    // otherwise a new file would simply be written beside it.
    std::filesystem::create_symlink(target, folder() / (std::to_string(id) + "-a.txt"));
    auto through_file = call(app, "open_attachment", {{"attachmentId", id}});
    EXPECT_FALSE(through_file);
    EXPECT_EQ(file_text(target), "keep");
    EXPECT_TRUE(app.platform.opened().empty());
}

TEST_F(OpenAttachment, RefusesAFolderOrFileOfAnotherUser) {
    // Giving a file to another user needs root, so the test is skipped elsewhere.
    if (::geteuid() != 0) GTEST_SKIP() << "needs to hand a file to another user";
    const uid_t other = 65534;
    auto id = add_named("a.txt", "QUJD");
    std::filesystem::create_directories(folder());
    ASSERT_EQ(::chown(folder().c_str(), other, other), 0);
    EXPECT_FALSE(call(app, "open_attachment", {{"attachmentId", id}}));

    // The folder goes back to root so that the second refusal can only come from the owner of the
    // file.
    ASSERT_EQ(::chown(folder().c_str(), 0, 0), 0);
    auto copy = folder() / (std::to_string(id) + "-a.txt");
    std::ofstream(copy) << "theirs";
    ASSERT_EQ(::chown(copy.c_str(), other, other), 0);
    EXPECT_FALSE(call(app, "open_attachment", {{"attachmentId", id}}));
    EXPECT_EQ(file_text(copy), "theirs");
    EXPECT_TRUE(app.platform.opened().empty());
}

// The text from the platform's default handler reaches the caller unchanged.
TEST_F(OpenAttachment, HandlerFailureIsTheAnswer) {
    app.platform.script_default_handler_failure("Aucune application associée");
    auto result = call(app, "open_attachment", {{"attachmentId", add_named("a.txt", "QUJD")}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Aucune application associée");
}
