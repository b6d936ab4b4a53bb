#pragma once
// The tray icon's picture, compiled into the program and decoded when needed.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "core/platform/platform.h"

namespace remdex {

// PNG bytes to straight RGBA; the decoder's message when the bytes are not a usable PNG.
std::expected<RgbaImage, std::string> decode_png(std::span<const unsigned char> bytes);

// The plain 64×64 tray picture. It is a constant of the build: if it cannot be decoded
// the program is broken and stops with "icône de la barre système invalide".
RgbaImage tray_image();

}  // namespace remdex
