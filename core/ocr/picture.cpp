#include "core/ocr/picture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>

#include <leptonica/allheaders.h>

namespace remdex {
namespace {

// The image library reports faults only as text on its error stream. While a picture is
// decoded on this thread, its first message is kept for the answer; everything still reaches
// the error stream as before.
thread_local bool collecting = false;
thread_local std::string first_message;

void keep_message(const char* text) {
    std::fputs(text, stderr);
    if (collecting && first_message.empty()) first_message = text;
}

// "Error in pixReadMem: Unknown format: no pix returned\n" -> "Unknown format: no pix returned".
std::string library_message() {
    std::string_view text = first_message;
    if (text.starts_with("Error in ")) {
        if (auto colon = text.find(": "); colon != std::string_view::npos) text.remove_prefix(colon + 2);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    return text.empty() ? std::string("format d’image inconnu") : std::string(text);
}

class CollectMessages {
public:
    CollectMessages() {
        static std::once_flag installed;
        std::call_once(installed, [] { leptSetStderrHandler(keep_message); });
        first_message.clear();
        collecting = true;
    }
    ~CollectMessages() { collecting = false; }
    CollectMessages(const CollectMessages&) = delete;
    CollectMessages& operator=(const CollectMessages&) = delete;
};

std::unexpected<std::string> unreadable() { return std::unexpected("Lecture impossible : " + library_message()); }

std::unexpected<std::string> too_large() { return std::unexpected(std::string("Image trop grande pour le moteur Tesseract")); }

std::uint32_t little_endian(std::span<const std::uint8_t> bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The image library reads a BMP whole to tell its size: read its info header here instead.
// Widths and heights are signed (a negative height stores the rows top down).
std::optional<std::int64_t> bmp_longer_side(std::span<const std::uint8_t> encoded) {
    constexpr std::size_t info_at = 14, info_size = 40;
    if (encoded.size() < info_at + info_size || little_endian(encoded, info_at) < info_size) return std::nullopt;
    auto side = [&](std::size_t at) {
        return std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(little_endian(encoded, at))));
    };
    return std::max(side(info_at + 4), side(info_at + 8));
}

}  // namespace

void Picture::Release::operator()(Pix* pix) const { pixDestroy(&pix); }

int Picture::width() const { return pix_ ? pixGetWidth(pix_.get()) : 0; }
int Picture::height() const { return pix_ ? pixGetHeight(pix_.get()) : 0; }

std::expected<Picture, std::string> decode_picture(std::span<const std::uint8_t> encoded) {
    CollectMessages messages;
    // Checked before decoding: a small file may declare a bitmap of gigabytes. Only formats whose
    // size the library reads from the header alone are taken to it; a GIF it decodes whole (and
    // its frames may each declare their own size), so it is not read at all.
    l_int32 format = IFF_UNKNOWN;
    if (encoded.size() < 12 || findFileFormatBuffer(encoded.data(), &format) != 0) return unreadable();
    switch (format) {
        case IFF_JFIF_JPEG: case IFF_PNG: case IFF_PNM: case IFF_JP2: case IFF_WEBP:
        case IFF_TIFF: case IFF_TIFF_PACKBITS: case IFF_TIFF_RLE: case IFF_TIFF_G3: case IFF_TIFF_G4:
        case IFF_TIFF_LZW: case IFF_TIFF_ZIP: case IFF_TIFF_JPEG: {
            l_int32 width = 0, height = 0, bits = 0, samples = 0, colour_map = 0;
            if (pixReadHeaderMem(encoded.data(), encoded.size(), &format, &width, &height, &bits, &samples,
                                 &colour_map) != 0)
                return unreadable();
            if (std::max(width, height) > picture_max_side) return too_large();
            break;
        }
        case IFF_BMP: {
            auto side = bmp_longer_side(encoded);
            if (!side) return std::unexpected(std::string("Lecture impossible : en-tête BMP illisible"));
            if (*side > picture_max_side) return too_large();
            break;
        }
        default: return std::unexpected(std::string("Lecture impossible : format d’image non pris en charge"));
    }

    Picture picture;
    picture.pix_.reset(pixReadMem(encoded.data(), encoded.size()));
    if (!picture.pix_) return unreadable();
    if (std::max(picture.width(), picture.height()) > picture_max_side) return too_large();
    // Transparent parts (PNG) read as white paper, not as the black their colour values often hold.
    if (pixGetSpp(picture.pix_.get()) == 4) {
        Pix* flat = pixAlphaBlendUniform(picture.pix_.get(), 0xffffff00);
        if (!flat) return unreadable();
        picture.pix_.reset(flat);
    }
    return picture;
}

}  // namespace remdex
