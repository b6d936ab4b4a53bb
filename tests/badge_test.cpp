// The count badge and the tray dot, pixel for pixel. The checksums come from a separate
// float32 model of the drawing rules (scripts/badge_reference.py), so a change of arithmetic
// or layout shows here.

#include <gtest/gtest.h>

#include <sodium.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/badge/badge.h"
#include "core/tray/tray_image.h"

using namespace remdex;

namespace {

using Pixel = std::array<int, 4>;

// Pixels lie row by row, four octets each: in a 32-wide image, (15, 1) starts at (1 × 32 + 15) × 4
// = 188. Nothing checks the bounds, so callers must pass points inside the image. The channels
// widen to int, which makes a failed comparison print numbers rather than characters.
Pixel pixel(const RgbaImage& image, int x, int y) {
    std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 4;
    return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

// The hex buffer holds two characters per octet plus the closing zero that sodium_bin2hex writes.
// The returned string stops at that zero: 64 lower-case digits, the form of the checksums below.
std::string sha256(const std::vector<std::uint8_t>& bytes) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
    std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    return hex.data();
}

RgbaImage filled(int width, int height, Pixel colour) {
    RgbaImage image{width, height, {}};
    for (int i = 0; i < width * height; ++i)
        for (int v : colour) image.pixels.push_back(static_cast<std::uint8_t>(v));
    return image;
}

// Comparisons cover all four channels, so `transparent` also requires the colour to be zero, not
// just the alpha.
constexpr Pixel cream{255, 247, 230, 255};
constexpr Pixel gold{226, 192, 122, 255};
constexpr Pixel transparent{0, 0, 0, 0};

}  // namespace

TEST(Badge, WholeImagesMatchTheReferenceDrawing) {
    struct Case {
        std::int64_t count;
        const char* sha;
    };
    // 10 and 250 share one checksum because both read "9+"; a count that leaked into the drawing
    // would separate them.
    const Case cases[] = {
        {1, "ac1cf25499a480526669a9abc86f1507b2233dd9fa64f74c438fab723175e40a"},
        {9, "845aa058d3a15ce0f2056c1d0c1009555e5b6fae185da815bc35e69ca616472b"},
        {10, "5a9fe5942073a608708274f219c04ee24b0d596afb743703ac753f000a783855"},
        {250, "5a9fe5942073a608708274f219c04ee24b0d596afb743703ac753f000a783855"},
    };
    for (const auto& c : cases) {
        RgbaImage badge = draw_badge(c.count);
        ASSERT_EQ(badge.width, 32);
        ASSERT_EQ(badge.height, 32);
        ASSERT_EQ(badge.pixels.size(), 32u * 32u * 4u);
        EXPECT_EQ(sha256(badge.pixels), c.sha) << "count " << c.count;
    }
}

TEST(Badge, PixelsAtTheNamedPoints) {
    struct Case {
        std::int64_t count;
        int x, y;
        Pixel expected;
        const char* why;
    };
    // Distances run from the middle of the 32x32 square, at 15.5 in pixel indexes. (0, 15) is 15.5
    // and 0.5 away, so 15.51 in all; coverage 0.49 × 255 = 125.4 becomes 125. At scale 3, "9+"
    // takes 9 + 3 + 9 = 21 columns and 15 rows, hence its start at (5, 8) and the + at x = 17. The
    // reds darken downwards, so each red expectation holds for its own row only.
    const Case cases[] = {
        {1, 15, 1, gold, "rim at distance 14.51, full alpha"},
        {1, 0, 0, transparent, "corner outside the disc"},
        {1, 0, 15, {226, 192, 122, 125}, "edge of the disc: coverage 0.49, fraction dropped"},
        {1, 31, 16, {226, 192, 122, 125}, "the other edge"},
        {1, 15, 28, {156, 25, 31, 255}, "red body graded down: t = 28/32"},
        {1, 13, 6, {190, 35, 41, 255}, "the digit 1 leaves its top-left corner red"},
        {1, 14, 6, cream, "top of the 1: middle column at scale 4"},
        {1, 17, 25, cream, "foot of the 1: last row of the 12x20 box at (10, 6)"},
        {10, 5, 8, cream, "9 of 9+ starts at (5, 8) at scale 3"},
        {10, 17, 8, {187, 34, 40, 255}, "+ has an empty first row"},
        {10, 20, 14, cream, "centre of the +"},
        {250, 20, 14, cream, "every count from 10 on reads 9+"},
    };
    for (const auto& c : cases) EXPECT_EQ(pixel(draw_badge(c.count), c.x, c.y), c.expected) << c.why;
}

TEST(Badge, ZeroOrLessDrawsTheDiscWithoutText) {
    RgbaImage badge = draw_badge(0);
    EXPECT_EQ(pixel(badge, 16, 16)[3], 255);
    // Text is drawn in exact cream, so one such pixel anywhere would betray a glyph.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) EXPECT_NE(pixel(badge, x, y), cream) << x << "," << y;
}

TEST(Dot, WholeImagesMatchTheReferenceDrawing) {
    RgbaImage white = filled(64, 64, {255, 255, 255, 255});
    draw_dot(white);
    EXPECT_EQ(sha256(white.pixels), "94a1ae53b73b23ffac64096fe06cdf8cbe123d2c968d3a6c865a1c2c4d3bc005");

    // The radius follows the width (0.22 × w) on any size.
    RgbaImage small = filled(20, 12, {10, 20, 30, 200});
    // A non-square image shows that the height plays no part in the radius (0.22 × 20 = 4.4), and
    // the starting alpha of 200 covers blending onto pixels that are not opaque.
    draw_dot(small);
    EXPECT_EQ(sha256(small.pixels), "3ee06d4c23af2c02a6362a242a8172c1cbad8980ad108aa14826e1b3a2f7a6a9");
}

TEST(Dot, CutsARingAndLeavesTheRestAlone) {
    RgbaImage image = filled(64, 64, {255, 255, 255, 255});
    draw_dot(image);
    // The radius is 0.22 × 64 = 14.08 and the centre lies one pixel more, 15.08, from the top and
    // right edges. Column 35 is partly covered (168 of 255); column 34 and row 31 fall in the
    // ring, where only the alpha goes to 0.
    EXPECT_EQ(pixel(image, 49, 15), (Pixel{214, 58, 66, 255})) << "centre (48.92, 15.08)";
    EXPECT_EQ(pixel(image, 35, 15), (Pixel{214, 58, 66, 168})) << "anti-aliased edge";
    EXPECT_EQ(pixel(image, 34, 15), (Pixel{255, 255, 255, 0})) << "ring: colour kept, alpha cut";
    EXPECT_EQ(pixel(image, 49, 31), (Pixel{255, 255, 255, 0})) << "ring below the dot";
    EXPECT_EQ(pixel(image, 63, 0), (Pixel{255, 255, 255, 255})) << "beyond the ring";
    EXPECT_EQ(pixel(image, 0, 63), (Pixel{255, 255, 255, 255}));
}

TEST(Dot, EmptyOrShortImagesAreLeftAlone) {
    RgbaImage empty;
    draw_dot(empty);
    EXPECT_TRUE(empty.pixels.empty());

    // A 4x4 image needs 64 octets and this one has 8: the buffer's size must be checked, not just
    // width and height, or the drawing would write past its end.
    RgbaImage short_buffer{4, 4, std::vector<std::uint8_t>(8, 7)};
    draw_dot(short_buffer);
    EXPECT_EQ(short_buffer.pixels, std::vector<std::uint8_t>(8, 7));

    RgbaImage one = filled(1, 1, {1, 2, 3, 4});
    draw_dot(one);  // r = 0.22: the single pixel lies in the cut ring, off the dot
    EXPECT_EQ(pixel(one, 0, 0), (Pixel{1, 2, 3, 0}));
}

// The same images, drawn by the independent reference and kept as small PNG files.
TEST(Badge, ImagesEqualTheGoldenFiles) {
    const char* fixtures = std::getenv("REMDEX_FIXTURES");
    // Stops here because building a std::string from a null pointer is undefined.
    ASSERT_NE(fixtures, nullptr);
    auto golden = [&](const std::string& name) {
        std::ifstream in(std::string(fixtures) + "/badge/" + name, std::ios::binary);
        std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto image = decode_png(bytes);
        // An ASSERT cannot be used in a lambda that returns a value. After a failed decode the
        // empty image makes the comparisons below fail too, instead of reading an absent result.
        EXPECT_TRUE(image) << name << ": " << (image ? "" : image.error());
        return image.value_or(RgbaImage{});
    };
    for (std::int64_t count : {1, 9, 10}) {
        RgbaImage expected = golden("badge-" + std::to_string(count) + ".png");
        RgbaImage drawn = draw_badge(count);
        EXPECT_EQ(drawn.width, expected.width);
        EXPECT_EQ(drawn.height, expected.height);
        // Compared inside EXPECT_TRUE so that a mismatch does not print thousands of octets.
        EXPECT_TRUE(drawn.pixels == expected.pixels) << "count " << count;
    }
    RgbaImage white = filled(64, 64, {255, 255, 255, 255});
    draw_dot(white);
    EXPECT_TRUE(white.pixels == golden("dot-64-on-white.png").pixels);
    RgbaImage small = filled(20, 12, {10, 20, 30, 200});
    draw_dot(small);
    EXPECT_TRUE(small.pixels == golden("dot-20x12.png").pixels);
}
