/*
 * Turns PNG bytes into RGBA pixels with libpng's simplified API. decode_png reads the header,
 * checks the dimensions, then sizes the buffer and decodes into it; tray_image applies it to the
 * embedded picture and aborts on failure.
 */
#include "core/tray/tray_image.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace remdex {
namespace assets {
std::span<const unsigned char> find_embedded(std::string_view name);
}

namespace {

// Releases what libpng allocated for one decoding, whatever happens.
struct PngImage {
    png_image image{};
    // libpng wants a zeroed structure with its version set before reading begins.
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

// Decoded images are small; anything bigger is not one of ours.
constexpr png_uint_32 max_side = 4096;

}  // namespace

std::expected<RgbaImage, std::string> decode_png(std::span<const unsigned char> bytes) {
    if (bytes.empty()) return std::unexpected(std::string("image PNG vide"));
    PngImage png;
    if (!png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size()))
        return std::unexpected(std::string(png.image.message));
    // Checked before any pixel memory is taken: at the limit a picture needs 4096 × 4096 × 4
    // bytes, or 64 MiB.
    if (png.image.width == 0 || png.image.height == 0 || png.image.width > max_side || png.image.height > max_side)
        return std::unexpected(std::string("dimensions d'image PNG refusées"));
    // Must come before PNG_IMAGE_SIZE, which depends on the format.
    png.image.format = PNG_FORMAT_RGBA;
    RgbaImage result;
    result.width = static_cast<int>(png.image.width);
    result.height = static_cast<int>(png.image.height);
    result.pixels.resize(PNG_IMAGE_SIZE(png.image));
    // A row stride of 0 means rows without padding, matching the buffer's size.
    if (!png_image_finish_read(&png.image, nullptr, result.pixels.data(), 0, nullptr))
        return std::unexpected(std::string(png.image.message));
    return result;
}

RgbaImage tray_image() {
    auto decoded = decode_png(assets::find_embedded("remdex-tray.png"));
    if (!decoded) {
        std::fputs("icône de la barre système invalide\n", stderr);
        std::abort();
    }
    return std::move(*decoded);
}

}  // namespace remdex
