#include "core/ocr/picture.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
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

}  // namespace

void Picture::Release::operator()(Pix* pix) const { pixDestroy(&pix); }

int Picture::width() const { return pix_ ? pixGetWidth(pix_.get()) : 0; }
int Picture::height() const { return pix_ ? pixGetHeight(pix_.get()) : 0; }

std::expected<Picture, std::string> decode_picture(std::span<const std::uint8_t> encoded) {
    CollectMessages messages;
    l_int32 format = 0, width = 0, height = 0, bits = 0, samples = 0, colour_map = 0;
    if (encoded.empty() || pixReadHeaderMem(encoded.data(), encoded.size(), &format, &width, &height, &bits,
                                            &samples, &colour_map) != 0)
        return unreadable();
    // Checked before decoding: a small file may declare a bitmap of gigabytes.
    if (std::max(width, height) > picture_max_side)
        return std::unexpected(std::string("Image trop grande pour le moteur Tesseract"));

    Picture picture;
    picture.pix_.reset(pixReadMem(encoded.data(), encoded.size()));
    if (!picture.pix_) return unreadable();
    if (std::max(picture.width(), picture.height()) > picture_max_side)
        return std::unexpected(std::string("Image trop grande pour le moteur Tesseract"));
    // Transparent parts (PNG) read as white paper, not as the black their colour values often hold.
    if (pixGetSpp(picture.pix_.get()) == 4) {
        Pix* flat = pixAlphaBlendUniform(picture.pix_.get(), 0xffffff00);
        if (!flat) return unreadable();
        picture.pix_.reset(flat);
    }
    return picture;
}

}  // namespace remdex
