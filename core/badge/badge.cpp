/*
 * Paints small RGBA images by computing each pixel. draw_badge() starts from a fully transparent
 * square, lays down the shaded disc with its rim, then stamps bitmap glyphs over it; draw_dot()
 * alters a picture it is given. Soft edges come from turning the distance to a centre into a
 * coverage between 0 and 1 and storing it as alpha. Pixels are replaced, not blended, so the order
 * of the steps decides what shows.
 */
#include "core/badge/badge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace remdex {
namespace {

// Glyphs 3 wide and 5 high, one byte per row: 4 is the left column, 2 the middle, 1 the right.
constexpr std::array<std::array<std::uint8_t, 5>, 10> digit_glyphs = {{
    {7, 5, 5, 5, 7},
    {2, 6, 2, 2, 7},
    {7, 1, 7, 4, 7},
    {7, 1, 7, 1, 7},
    {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7},
    {7, 1, 2, 2, 2},
    {7, 5, 7, 5, 7},
    {7, 5, 7, 1, 7},
}};
constexpr std::array<std::uint8_t, 5> plus_glyph = {0, 2, 7, 2, 0};

constexpr int badge_size = 32;

// Every computed channel value goes through here: clamped, fraction dropped.
std::uint8_t channel(float value) {
    if (!(value > 0.0f)) return 0;  // also NaN
    if (value >= 255.0f) return 255;
    return static_cast<std::uint8_t>(value);
}

float clamp01(float value) { return std::clamp(value, 0.0f, 1.0f); }

float distance(int x, int y, float cx, float cy) {
    float dx = static_cast<float>(x) - cx;
    float dy = static_cast<float>(y) - cy;
    return std::sqrt(dx * dx + dy * dy);
}

// Overwrites the four octets of a pixel without a bounds test: x and y must lie inside the image.
void put(RgbaImage& image, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)) * 4;
    image.pixels[at] = r;
    image.pixels[at + 1] = g;
    image.pixels[at + 2] = b;
    image.pixels[at + 3] = a;
}

// The centre 15.5 is midway between pixels 0 and 31. Coverage is full up to a distance of 15 and
// falls to 0 at 16: pixel (0, 15) lies at about 15.51 and gets alpha 125.
void draw_disc(RgbaImage& image) {
    for (int y = 0; y < badge_size; ++y) {
        for (int x = 0; x < badge_size; ++x) {
            float d = distance(x, y, 15.5f, 15.5f);
            float c = clamp01(16.0f - d);
            if (!(c > 0.0f)) continue;
            std::uint8_t alpha = channel(255.0f * c);
            if (d > 13.3f) {
                put(image, x, y, 226, 192, 122, alpha);
            } else {
                // The red darkens from top to bottom: row 16 gives t = 0.5 and the colour 175, 31,
                // 37.
                float t = static_cast<float>(y) / 32.0f;
                put(image, x, y, channel(200.0f - 50.0f * t), channel(38.0f - 14.0f * t), channel(44.0f - 14.0f * t),
                    alpha);
            }
        }
    }
}

// A count of zero or less draws nothing and leaves the disc bare.
void draw_text(RgbaImage& image, std::int64_t count) {
    std::vector<const std::array<std::uint8_t, 5>*> glyphs;
    int s = 0;
    if (count >= 1 && count <= 9) {
        glyphs.push_back(&digit_glyphs[static_cast<std::size_t>(count)]);
        s = 4;
    } else if (count >= 10) {
        glyphs.push_back(&digit_glyphs[9]);
        glyphs.push_back(&plus_glyph);
        s = 3;
    } else {
        return;
    }
    int n = static_cast<int>(glyphs.size());
    // Each glyph takes 3 cells and a gap of 1, with no gap after the last. One digit at s = 4 is
    // 12 wide and starts at (10, 6); two glyphs at s = 3 are 21 wide and start at (5, 8).
    int width = s * (4 * n - 1);
    int x0 = (badge_size - width) / 2;  // both differences are positive: floor
    int y0 = (badge_size - 5 * s) / 2;
    for (int i = 0; i < n; ++i) {
        for (int r = 0; r < 5; ++r) {
            for (int c = 0; c < 3; ++c) {
                if (((*glyphs[static_cast<std::size_t>(i)])[static_cast<std::size_t>(r)] & (4 >> c)) == 0) continue;
                int left = x0 + 4 * s * i + s * c;
                int top = y0 + s * r;
                for (int y = top; y < top + s; ++y) {
                    for (int x = left; x < left + s; ++x) {
                        if (x < 0 || y < 0 || x >= badge_size || y >= badge_size) continue;
                        put(image, x, y, 255, 247, 230, 255);
                    }
                }
            }
        }
    }
}

}  // namespace

RgbaImage draw_badge(std::int64_t count) {
    RgbaImage image{badge_size, badge_size, std::vector<std::uint8_t>(badge_size * badge_size * 4, 0)};
    draw_disc(image);
    draw_text(image, count);
    return image;
}

// The radius follows the width alone: at 32 wide, r is 7.04 and the centre (23.96, 8.04). A pixel
// array too short for the stated size leaves the image untouched.
void draw_dot(RgbaImage& image) {
    if (image.width < 1 || image.height < 1) return;
    if (image.pixels.size() < static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) return;
    float w = static_cast<float>(image.width);
    float r = 0.22f * w;
    float cx = w - r - 1.0f;
    float cy = r + 1.0f;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            float d = distance(x, y, cx, cy);
            std::size_t at =
                (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)) * 4;
            // A transparent ring keeps the dot readable on any picture.
            if (r < d && d <= r + 2.5f) image.pixels[at + 3] = 0;
            // Must come after the ring: pixels less than half a pixel outside r were just made
            // transparent and get the soft edge of the dot here.
            float c = clamp01(0.5f + r - d);
            if (c > 0.0f) put(image, x, y, 214, 58, 66, channel(255.0f * c));
        }
    }
}

}  // namespace remdex
