#pragma once
// Standard Base64 (with "=" fill) and lowercase hexadecimal: the one encoder and decoder of
// each for the whole core.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace remdex {

std::string encode_base64(std::span<const std::uint8_t> octets);
// Nothing for any fault: a character outside the alphabet, missing fill, anything after the end.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);
// The same decoding, the octets held in a text.
std::optional<std::string> decode_base64_text(std::string_view text);

// Two lowercase hexadecimal digits per octet.
std::string hex(std::span<const std::uint8_t> octets);

}  // namespace remdex
