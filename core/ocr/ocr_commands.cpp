/*
 * Chains Base64 decoding, picture decoding and text recognition, stopping at the first step that
 * fails and returning its message unchanged; success yields one JSON string.
 */
#include "core/ocr/ocr_commands.h"

#include "core/ocr/ocr_data.h"
#include "core/ocr/picture.h"
#include "core/ocr/text_engine.h"

namespace remdex {

CommandResult command_ocr_image(AppState&, const Args& args) {
    auto octets = decode_ocr_data(args.text("data"));
    if (!octets) return std::unexpected(octets.error());
    auto picture = decode_picture(*octets);
    if (!picture) return std::unexpected(picture.error());
    auto text = read_text(*picture);
    if (!text) return std::unexpected(text.error());
    return ordered_json(*text);
}

}  // namespace remdex
