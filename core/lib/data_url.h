#pragma once
// Data URLs ("data:" + media type + ";base64," + standard Base64), the only form in which
// photos and documents cross between the interface, the core and the backup file.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/lib/encoding.h"

namespace remdex {

inline constexpr std::size_t photo_max_octets = 8'388'608;       // 8 MiB
inline constexpr std::size_t document_max_octets = 20'971'520;   // 20 MiB

// "data:" + media type + ";base64," + Base64 of the octets.
std::string encode_data_url(std::string_view media_type, std::span<const std::uint8_t> octets);

struct DecodedData {
    std::vector<std::uint8_t> octets;
    std::string media_type;
};

// A photo's data URL: "Image invalide" or "Image trop lourde (8 Mo maximum)". The media type
// may be empty; "image/jpeg" when the header does not declare one.
std::expected<DecodedData, std::string> decode_photo(std::string_view data_url);

// A document's data URL: "Fichier illisible" when it cannot be read; the media type is
// "application/octet-stream" when the header declares none. The size limit is the caller's.
std::expected<DecodedData, std::string> decode_document(std::string_view data_url);

}  // namespace remdex
