/*
 * Turns a scan's text into image octets, applying the size limit after Base64 decoding, so the
 * text itself may be about a third longer than the limit.
 */
#include "core/ocr/ocr_data.h"

#include "core/lib/encoding.h"

namespace remdex {

std::expected<std::vector<std::uint8_t>, std::string> decode_ocr_data(std::string_view data) {
    if (auto comma = data.find(','); comma != std::string_view::npos) data.remove_prefix(comma + 1);
    auto octets = decode_base64(data);
    if (!octets) return std::unexpected(std::string("Image illisible"));
    if (octets->size() > ocr_max_octets) return std::unexpected(std::string("Image trop lourde"));
    return std::move(*octets);
}

}  // namespace remdex
