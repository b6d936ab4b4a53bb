#pragma once
// A photo handed to the text engine: encoded octets (JPEG, PNG and the other formats the image
// library reads) decoded into the library's bitmap, after checking its size from the header.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

struct Pix;

namespace remdex {

// Longer side the text engine is given. The interface reduces photos to 3,000 px and camera
// frames are 4,000 px at most; beyond this the engine's layout analysis takes tens of seconds and
// the bitmap hundreds of megabytes, without reading small print any better.
inline constexpr int picture_max_side = 10'000;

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
// library's message when the octets are not an image it can decode.
std::expected<Picture, std::string> decode_picture(std::span<const std::uint8_t> encoded);

}  // namespace remdex
