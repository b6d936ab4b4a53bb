/*
 * Builds data URLs and takes them apart again. Both decoders split at the first comma, read the
 * media type from the header before it and decode the Base64 after it. They differ in their error
 * texts, their fallback type and the size limit, which applies to photos here.
 */
#include "core/lib/data_url.h"

#include <sodium.h>

namespace remdex {
namespace {

constexpr std::string_view data_prefix = "data:";
constexpr std::string_view base64_suffix = ";base64";

// The media type between "data:" and ";base64" when the header has both.
std::optional<std::string_view> declared_type(std::string_view header) {
    // The length test also keeps the subtraction below from wrapping around.
    if (header.size() < data_prefix.size() + base64_suffix.size() || !header.starts_with(data_prefix) ||
        !header.ends_with(base64_suffix))
        return std::nullopt;
    // "data:image/png;base64" has 21 characters: 21 - 5 - 7 leaves the 9 of "image/png".
    // "data:;base64" gives an empty type, which is not the same as nullopt.
    return header.substr(data_prefix.size(), header.size() - data_prefix.size() - base64_suffix.size());
}

}  // namespace

std::string encode_data_url(std::string_view media_type, std::span<const std::uint8_t> octets) {
    std::string url;
    std::string base64 = encode_base64(octets);
    // The extra 1 is the comma.
    url.reserve(data_prefix.size() + media_type.size() + base64_suffix.size() + 1 + base64.size());
    url.append(data_prefix).append(media_type).append(base64_suffix).append(",").append(base64);
    return url;
}

std::expected<DecodedData, std::string> decode_photo(std::string_view data_url) {
    auto comma = data_url.find(',');
    if (comma == std::string_view::npos) return std::unexpected(std::string("Image invalide"));
    auto type = declared_type(data_url.substr(0, comma));
    auto octets = decode_base64(data_url.substr(comma + 1));
    if (!octets) return std::unexpected(std::string("Image invalide"));
    // Counts decoded octets, not Base64 characters; exactly 8,388,608 still passes.
    if (octets->size() > photo_max_octets) return std::unexpected(std::string("Image trop lourde (8 Mo maximum)"));
    return DecodedData{std::move(*octets), type ? std::string(*type) : std::string("image/jpeg")};
}

std::expected<DecodedData, std::string> decode_document(std::string_view data_url) {
    auto comma = data_url.find(',');
    if (comma == std::string_view::npos) return std::unexpected(std::string("Fichier illisible"));
    auto type = declared_type(data_url.substr(0, comma));
    auto octets = decode_base64(data_url.substr(comma + 1));
    if (!octets) return std::unexpected(std::string("Fichier illisible"));
    // Unlike in decode_photo, a declared but empty type is replaced by the fallback too.
    return DecodedData{std::move(*octets),
                       type && !type->empty() ? std::string(*type) : std::string("application/octet-stream")};
}

}  // namespace remdex
