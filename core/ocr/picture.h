#pragma once
// A photo handed to the text engine: encoded octets (JPEG, PNG, TIFF, WebP, BMP and the other
// formats whose size the image library reads from the header alone) decoded into the library's bitmap, after checking its size from the header.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

struct Pix;

namespace remdex {

// Longer side the text engine is given. The interface sends photos of 3,000 px at most (camera
// photos are 4,000 px before that). Measured on a photo of a card, the engine's time and memory
// grow with the area while small print reads no better: 3,000 px about 2 s and 150 MB, 6,000 px
// about 10 s and 410 MB, 10,000 px 1.1 GB.
inline constexpr int picture_max_side = 4'000;

class Picture {
public:
    Picture() = default;
    const Pix* pix() const { return pix_.get(); }
    int width() const;
    int height() const;

private:
    friend std::expected<Picture, std::string> decode_picture(std::span<const std::uint8_t> encoded);
    struct Release {
        void operator()(Pix* pix) const;
    };
    std::unique_ptr<Pix, Release> pix_;
};

// "Image trop grande pour le moteur Tesseract" when the longer side exceeds picture_max_side
// (read from the header, before any pixel is decoded); "Lecture impossible : " and the image
// library's message when the octets are not an image it can decode. GIF is refused.
std::expected<Picture, std::string> decode_picture(std::span<const std::uint8_t> encoded);

}  // namespace remdex
