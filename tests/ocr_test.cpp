// Reading a photographed document: the data the scan sends, the image checks, and Tesseract
// reading text drawn here (printed lines at several sizes, slightly tilted, as JPEG and PNG).

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <leptonica/allheaders.h>

#include "core/app/command_table.h"
#include "core/app/dispatcher.h"
#include "core/lib/data_url.h"
#include "core/lib/encoding.h"
#include "core/lib/worker_pool.h"
#include "core/net/http_client.h"
#include "core/ocr/ocr_data.h"
#include "core/ocr/picture.h"
#include "support/child_process.h"
#include "support/test_support.h"

using namespace remdex;
using remdex::testing::TestApp;
using json = nlohmann::json;

namespace {

// pixDestroy wants the address of a pointer and sets it to null; here that is the local parameter.
// It only drops one reference, so an image shared through pixClone lives until its last owner lets
// go.
struct PixFree {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixFree>;

struct FontFree {
    void operator()(L_Bmf* font) const { bmfDestroy(&font); }
};

enum class Format { jpeg, png };

// Returns an empty vector when the library cannot encode the image, so callers can test for that.
std::vector<std::uint8_t> encode(Pix* pix, Format format) {
    l_uint8* data = nullptr;
    size_t size = 0;
    if (pixWriteMem(&data, &size, pix, format == Format::jpeg ? IFF_JFIF_JPEG : IFF_PNG) != 0) return {};
    std::vector<std::uint8_t> octets(data, data + size);
    // pixWriteMem hands its buffer over to the caller. It comes from the library's allocator and
    // must go back through lept_free, after the copy above.
    lept_free(data);
    return octets;
}

// Dark print on a light card, drawn with the image library's own bitmap font (a serif face,
// ASCII only) at `points`, enlarged `zoom` times and turned by `degrees`.
std::vector<std::uint8_t> printed_card(const std::vector<std::string>& lines, int points, float zoom, float degrees,
                                       Format format) {
    // With no folder given, the library uses its built-in fonts, which exist only in even sizes
    // from 4 to 20 points.
    std::unique_ptr<L_Bmf, FontFree> font(bmfCreate(nullptr, points));
    const int line_height = font->lineheight * 3 / 2;
    // The width is fixed at 16 font line heights whatever the text, so lines must be short enough
    // to fit. The two extra rows leave a margin above and below.
    PixPtr sheet(pixCreate(font->lineheight * 16, line_height * (static_cast<int>(lines.size()) + 2), 8));
    pixSetAllArbitrary(sheet.get(), 232);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        l_int32 width = 0, overflow = 0;
        // The y value is the baseline. With L for the font's line height, the first line sits at
        // about 2.5 L and the fourth at about 7 L, on a sheet of about 9 L for four lines.
        pixSetTextline(sheet.get(), font.get(), lines[i].c_str(), 40, font->lineheight,
                       line_height * static_cast<int>(i + 1) + font->lineheight, &width, &overflow);
    }
    // pixClone gives a second reference to the same image, so `sheet` and `sized` can each release
    // their own. At zoom 1 nothing is resampled.
    PixPtr sized(zoom == 1.0f ? pixClone(sheet.get()) : pixScale(sheet.get(), zoom, zoom));
    // The library takes radians, positive being clockwise: 2 degrees become about 0.035. The zeros
    // for width and height keep the sheet's size, so corners that turn past the edge are lost and
    // the gaps are filled with white.
    PixPtr turned(degrees == 0.0f ? pixClone(sized.get())
                                  : pixRotate(sized.get(), degrees * 3.14159265f / 180.0f, L_ROTATE_AREA_MAP,
                                              L_BRING_IN_WHITE, 0, 0));
    if (format == Format::png) return encode(turned.get(), format);
    PixPtr colour(pixConvertTo32(turned.get()));  // a photo: colour JPEG
    return encode(colour.get(), format);
}

std::string jpeg_url(const std::vector<std::uint8_t>& octets) { return encode_data_url("image/jpeg", octets); }

// Runs the command as both shells do: through the table's decoding.
CommandResult ocr_image(TestApp& app, const json& args) {
    const Command* command = find_command("ocr_image");
    // Decoding serves only to refuse bad arguments early with its own error; run_command gets the
    // original JSON, not the decoded value.
    if (auto decoded = decode_arguments(*command, args); !decoded) return std::unexpected(decoded.error());
    return run_command(*app.state, *command, args);
}

// The result has at least one entry, so back() can be called on it: a text without a line feed is
// one line. A line feed at the very end adds an empty last entry, which the reading test would
// report as a blank line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

// The date stands last because several tests compare only the last line read. The words carry no
// accents, as the font is ASCII only.
const std::vector<std::string> identity_card = {"ROYAUME DE BELGIQUE", "CARTE D'IDENTITE", "VALABLE JUSQU'AU",
                                                "12.03.2031"};

// A PNG whose header declares `width` x `height` grey pixels, with a few octets of (broken) image
// data: what a crafted file that would decode into gigabytes looks like.
std::vector<std::uint8_t> png_declaring(std::uint32_t width, std::uint32_t height) {
    // The CRC-32 that PNG uses, bit by bit: 0u - (c & 1u) is all ones when the low bit is set and
    // zero otherwise, so the polynomial is mixed in only for a set bit. Correct checksums keep the
    // header valid, so that the declared size is what gets judged.
    auto crc = [](const std::vector<std::uint8_t>& bytes, std::size_t from) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (std::size_t i = from; i < bytes.size(); ++i) {
            c ^= bytes[i];
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    // PNG numbers are big-endian: 100,000 is 0x000186A0 and is written 00 01 86 A0.
    auto put32 = [](std::vector<std::uint8_t>& bytes, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The length counts the body alone, while the checksum covers the type and the body; hence
    // `typed`, taken after the length has been written.
    auto chunk = [&](const char* type, const std::vector<std::uint8_t>& body) {
        put32(png, static_cast<std::uint32_t>(body.size()));
        std::size_t typed = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), body.begin(), body.end());
        put32(png, crc(png, typed));
    };
    std::vector<std::uint8_t> header;
    put32(header, width);
    put32(header, height);
    header.insert(header.end(), {8, 0, 0, 0, 0});  // 8-bit grey, deflate, no interlace
    chunk("IHDR", header);
    chunk("IDAT", {0x78, 0x9C, 0x03, 0x00});
    chunk("IEND", {});
    return png;
}

// A GIF whose screen and only frame declare `width` x `height` pixels, with one code of image
// data: a few octets the library would decode into a bitmap of that size.
std::vector<std::uint8_t> gif_declaring(std::uint16_t width, std::uint16_t height) {
    // GIF numbers are little-endian: 16,000 is 0x3E80 and is written 80 3E.
    auto le16 = [](std::vector<std::uint8_t>& bytes, std::uint16_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
    le16(gif, width);
    le16(gif, height);
    gif.insert(gif.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x2C, 0, 0, 0, 0});  // 2 colours, image
    // The size is declared a second time, for the frame; it matches the screen size written above.
    le16(gif, width);
    le16(gif, height);
    gif.insert(gif.end(), {0, 2, 2, 0x4C, 0x01, 0, 0x3B});
    return gif;
}

// A BMP info header declaring `width` x `height` 24-bit pixels, without the pixels.
std::vector<std::uint8_t> bmp_declaring(std::int32_t width, std::int32_t height) {
    auto le32 = [](std::vector<std::uint8_t>& bytes, std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    std::vector<std::uint8_t> bmp = {'B', 'M'};
    // The total file size: 54 octets of headers and the 64 filler octets added by the resize at
    // the end. The two must change together.
    le32(bmp, 54 + 64);
    le32(bmp, 0);
    le32(bmp, 54);
    le32(bmp, 40);
    le32(bmp, static_cast<std::uint32_t>(width));
    // A negative height is legal in BMP and means that rows run from top to bottom. The cast keeps
    // its two's complement bits.
    le32(bmp, static_cast<std::uint32_t>(height));
    bmp.insert(bmp.end(), {1, 0, 24, 0});
    // These six zero fields bring the header to its full length: 14 octets of file header and 40
    // of info header make the 54 declared above as the start of the pixels.
    for (int i = 0; i < 6; ++i) le32(bmp, 0);
    bmp.resize(bmp.size() + 64);
    return bmp;
}

}  // namespace

TEST(OcrImage, ReadsThePrintedDateAtSeveralSizesAndTilts) {
    TestApp app;
    struct Case {
        int points;
        float zoom;
        float degrees;
        Format format;
    };
    const Case cases[] = {
        {10, 0.5f, 0.0f, Format::png},   // small print: capitals about 15 px high
        {10, 0.6f, -2.0f, Format::jpeg}, // small and held slightly askew
        {10, 1.0f, 0.0f, Format::jpeg},  // capitals about 30 px high
        {14, 1.5f, 2.0f, Format::jpeg},
        {20, 1.0f, -3.0f, Format::png},
        {20, 2.5f, 1.5f, Format::jpeg},  // close up: capitals about 145 px high, 3,360 px wide
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.points << " pt x" << c.zoom << ", " << c.degrees << " deg, "
                                          << (c.format == Format::png ? "PNG" : "JPEG"));
        auto image = printed_card(identity_card, c.points, c.zoom, c.degrees, c.format);
        ASSERT_FALSE(image.empty());
        auto text = ocr_image(app, {{"data", encode_data_url(c.format == Format::png ? "image/png" : "image/jpeg", image)}});
        ASSERT_TRUE(text) << text.error();
        ASSERT_TRUE(text->is_string());
        auto lines = lines_of(text->get<std::string>());
        // The date has to come back as a line of its own, exactly; the word below may stand
        // anywhere in the text, so misread letters elsewhere do not fail the test.
        EXPECT_NE(std::find(lines.begin(), lines.end(), "12.03.2031"), lines.end()) << *text;
        EXPECT_NE(text->get<std::string>().find("VALABLE"), std::string::npos) << *text;
        for (const auto& line : lines) {  // one line feed between lines, nothing blank or padded
            EXPECT_FALSE(line.empty()) << *text;
            EXPECT_NE(line.back(), ' ') << *text;
        }
    }
}

TEST(OcrImage, ReadsFrenchEnglishAndDutchWords) {
    TestApp app;
    auto image = printed_card({"Geldig tot 05/06/2031", "Valid until 7 march 2030", "Facture du 3 mars 2026 a 14h30"},
                              14, 1.5f, 0.0f, Format::png);
    auto text = ocr_image(app, {{"data", encode_base64(image)}});  // bare Base64 is read too
    ASSERT_TRUE(text) << text.error();
    auto lines = lines_of(text->get<std::string>());
    // Stops here when the count is wrong, because the next lines index the vector.
    ASSERT_EQ(lines.size(), 3u) << *text;
    EXPECT_EQ(lines[0], "Geldig tot 05/06/2031");
    EXPECT_EQ(lines[1], "Valid until 7 march 2030");
    EXPECT_EQ(lines[2], "Facture du 3 mars 2026 a 14h30");
}

// Paper without print is a success with no text, not an error: the caller can tell it from an
// unreadable photo.
TEST(OcrImage, ABlankPhotoReadsAsEmptyText) {
    TestApp app;
    PixPtr paper(pixCreate(1200, 800, 8));
    pixSetAllArbitrary(paper.get(), 240);
    auto text = ocr_image(app, {{"data", jpeg_url(encode(paper.get(), Format::jpeg))}});
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, "");
}

TEST(OcrImage, RefusesWhatIsNotAReadablePhoto) {
    TestApp app;
    // 40 MiB is 41,943,040 octets, one more than a multiple of 3, so the text at the limit ends in
    // "AA==" and the one past it in "AAA=". Both are valid Base64 and differ only in weight.
    const std::size_t limit = ocr_max_octets;
    // Base64 of n zero octets, written out without the code under test.
    auto zeros = [](std::size_t n) { return std::string(n / 3 * 4, 'A') + (n % 3 == 1 ? "AA==" : n % 3 == 2 ? "AAA=" : ""); };
    struct Case {
        std::string data;
        std::string error;  // the whole answer, or its start when it ends with ": "
    };
    // The cases follow the order of the checks: Base64 first, then the weight in octets, then the
    // picture. The largest PNG declares 10,000,000,000 grey pixels, about 10 GB once decoded, so
    // the size must be judged from the header. The 10 x 10 GIF shows that GIFs are refused for
    // their format, not their size. The last BMP width is the smallest 32-bit integer, whose
    // positive counterpart does not fit in 32 bits.
    const Case cases[] = {
        {"data:image/jpeg;base64,@@@@", "Image illisible"},
        {"data:image/jpeg;base64,QUJD=", "Image illisible"},  // fill where none is due
        {"not an image at all", "Image illisible"},
        {"data:image/jpeg;base64," + zeros(limit + 1), "Image trop lourde"},
        {"data:image/jpeg;base64," + zeros(limit), "Lecture impossible : "},  // 40 MiB exactly is not too heavy
        {"data:image/jpeg;base64,", "Lecture impossible : "},
        {"data:image/png;base64,aGVsbG8gd29ybGQ=", "Lecture impossible : "},  // "hello world"
        {"data:image/png;base64," + encode_base64(png_declaring(100'000, 100'000)),
         "Image trop grande pour le moteur Tesseract"},
        {"data:image/png;base64," + encode_base64(png_declaring(picture_max_side + 1, 10)),
         "Image trop grande pour le moteur Tesseract"},
        {"data:image/png;base64," + encode_base64(png_declaring(10, picture_max_side + 1)),
         "Image trop grande pour le moteur Tesseract"},
        // The library decodes these two whole to tell their size: it is never asked.
        {"data:image/gif;base64," + encode_base64(gif_declaring(16'000, 16'000)),
         "Lecture impossible : format d’image non pris en charge"},
        {"data:image/gif;base64," + encode_base64(gif_declaring(10, 10)),
         "Lecture impossible : format d’image non pris en charge"},
        {"data:image/bmp;base64," + encode_base64(bmp_declaring(16'000, 16'000)),
         "Image trop grande pour le moteur Tesseract"},
        {"data:image/bmp;base64," + encode_base64(bmp_declaring(10, -(picture_max_side + 1))),
         "Image trop grande pour le moteur Tesseract"},
        {"data:image/bmp;base64," + encode_base64(bmp_declaring(std::numeric_limits<std::int32_t>::min(), 1)),
         "Image trop grande pour le moteur Tesseract"},
    };
    for (const auto& c : cases) {
        auto answer = ocr_image(app, {{"data", c.data}});
        // Only the start of the data is printed: the heaviest case is about 56 million characters
        // long.
        ASSERT_FALSE(answer) << c.data.substr(0, 60);
        if (c.error.ends_with(": ")) {
            EXPECT_TRUE(answer.error().starts_with(c.error)) << answer.error();
            // An answer made of the prefix alone would pass the check above, so its length is
            // compared as well.
            EXPECT_GT(answer.error().size(), c.error.size()) << "the image library's message is missing";
        } else {
            EXPECT_EQ(answer.error(), c.error) << c.data.substr(0, 60);
        }
    }
    // A photo cut off half-way is the image library's to report, not a crash.
    auto card = printed_card(identity_card, 14, 1.0f, 0.0f, Format::png);
    card.resize(card.size() / 2);
    auto cut = ocr_image(app, {{"data", encode_data_url("image/png", card)}});
    // Either outcome is accepted, since a decoder may deliver the rows it got before the cut. Only
    // the form of an error is fixed.
    if (!cut) {
        EXPECT_TRUE(cut.error().starts_with("Lecture impossible : ")) << cut.error();
    }
}

TEST(OcrImage, AnEngineThatCannotLoadItsLanguagesFailsAndIsTriedAgain) {
    TestApp app;
    remdex::testing::TempFolder empty;
    const std::string card = jpeg_url(printed_card(identity_card, 14, 1.0f, 0.0f, Format::jpeg));
    std::thread fresh([&] {  // a thread without an engine yet
        ::setenv("TESSDATA_PREFIX", empty.path().c_str(), 1);
        // TESSDATA_PREFIX belongs to the whole process, not to this thread. It points at a folder
        // without language files for this one call and is removed straight after.
        auto failed = ocr_image(app, {{"data", card}});
        ::unsetenv("TESSDATA_PREFIX");
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), "Lecture impossible : le moteur Tesseract n’a pas pu charger les langues fra+eng+nld");
        // Same thread, second call: it succeeds only if the engine that failed to load was not
        // kept for reuse.
        auto read = ocr_image(app, {{"data", card}});
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(lines_of(read->get<std::string>()).back(), "12.03.2031") << *read;
    });
    // The thread uses `app`, `empty` and `card` by reference, so it has to end before they go out
    // of scope.
    fresh.join();
}

TEST(OcrImage, TheLongerSideMayReachTheLimit) {
    TestApp app;
    // A new image is all zeros, which means white at 1 bit per pixel. The width is exactly the
    // limit and must be accepted; the cases above show refusal starting one pixel further.
    PixPtr strip(pixCreate(picture_max_side, 60, 1));  // white, 1 bit: small to decode
    auto text = ocr_image(app, {{"data", encode_data_url("image/png", encode(strip.get(), Format::png))}});
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, "");
    // A BMP, whose size is read here rather than by the library, is read as well.
    l_uint8* bytes = nullptr;
    size_t size = 0;
    ASSERT_EQ(pixWriteMem(&bytes, &size, strip.get(), IFF_BMP), 0);
    std::vector<std::uint8_t> bmp(bytes, bytes + size);
    lept_free(bytes);
    auto from_bmp = ocr_image(app, {{"data", encode_data_url("image/bmp", bmp)}});
    ASSERT_TRUE(from_bmp) << from_bmp.error();
    EXPECT_EQ(*from_bmp, "");
}

TEST(OcrImage, RunsOnTheWorkerPoolAndReadsOnSeveralThreadsAtOnce) {
    TestApp app;
    WorkerPool workers(2);
    // Jobs 0 and 2 carry the first date, 1 and 3 the second, so text mixed up between two threads
    // reading at once would show as a wrong date.
    const std::array<std::string, 2> dates = {"12.03.2031", "28.11.2029"};
    std::array<std::promise<CommandResult>, 4> answers;
    std::array<std::thread::id, 4> threads;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        auto image = printed_card({"VALABLE JUSQU'AU", dates[i % 2]}, 14, 1.0f, 0.0f, Format::jpeg);
        // `i` is captured by value because the callback runs later, when the loop has moved on;
        // the arrays are shared by reference, and each job touches only its own slot.
        dispatch(*app.state, workers, "ocr_image", {{"data", jpeg_url(image)}}, [&, i](const CommandResult& r) {
            // Must be written before set_value: the main thread reads it only after get() returns,
            // and that hand-over is what makes the write visible without a lock.
            threads[i] = std::this_thread::get_id();
            answers[i].set_value(r);
        });
    }
    for (std::size_t i = 0; i < answers.size(); ++i) {
        auto answer = answers[i].get_future().get();
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_NE(threads[i], std::this_thread::get_id());
        EXPECT_EQ(lines_of(answer->get<std::string>()).back(), dates[i % 2]) << *answer;
    }
}

// The devbridge beside this test's build folder (REMDEX_DEVBRIDGE_BIN names another).
TEST(OcrImage, AnswersThroughTheDevbridge) {
    const char* configured = std::getenv("REMDEX_DEVBRIDGE_BIN");
    // An empty variable counts as unset. The fallback climbs two levels from the running test, so
    // build/tests/x leads to build/shell/devbridge/remdex-devbridge.
    std::filesystem::path binary = configured && *configured ? std::filesystem::path(configured)
                                   : std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
                                         "shell" / "devbridge" / "remdex-devbridge";
    ASSERT_TRUE(std::filesystem::exists(binary)) << binary << " (build remdex-devbridge or set REMDEX_DEVBRIDGE_BIN)";
    remdex::testing::TempFolder data;
    // Declared after `data`, so it is destroyed first, while its data folder still exists.
    remdex::testing::DevbridgeProcess bridge(binary.string(), data.path());
    HttpClient client(HttpOptions{});
    auto invoke = [&](const json& args) {
        HttpRequest request;
        request.method = "POST";
        request.url = "http://127.0.0.1:" + std::to_string(bridge.port()) + "/invoke";
        request.headers = {{"X-Remdex-Token", bridge.token()}, {"Content-Type", "application/json"}};
        request.body = json{{"cmd", "ocr_image"}, {"args", args}}.dump();
        auto response = client.send(request);
        // ASSERT cannot be used in a lambda that returns a value; GoogleTest reports the exception
        // as a failure of the test.
        if (!response) throw std::runtime_error(response.error().detail);
        return json::parse(response->body);
    };
    auto image = printed_card(identity_card, 14, 1.0f, 1.0f, Format::jpeg);
    auto read = invoke({{"data", jpeg_url(image)}});
    ASSERT_TRUE(read.contains("ok")) << read.dump();
    EXPECT_NE(read["ok"].get<std::string>().find("12.03.2031"), std::string::npos) << read.dump();
    // The whole object is compared, so a refusal must hold "error" and nothing else, in particular
    // no "ok".
    EXPECT_EQ(invoke({{"data", "data:image/jpeg;base64,%%"}}), (json{{"error", "Image illisible"}}));
}
