#pragma once
// Text recognition with Tesseract in French, English and Dutch. Each thread keeps its own
// engine between calls: loading the trained data costs more than reading a small photo.

#include <expected>
#include <string>

#include "core/ocr/picture.h"

namespace remdex {

// Languages asked of the engine, in the order it tries them on a word.
inline constexpr const char* text_engine_languages = "fra+eng+nld";

// The recognised lines, joined by a line feed (empty when nothing was read); "Lecture impossible : "
// and the engine's fault otherwise.
std::expected<std::string, std::string> read_text(const Picture& picture);

}  // namespace remdex
