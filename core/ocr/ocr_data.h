#pragma once
// The photo a scan sends: a data URL, or bare Base64, of at most 40 MiB.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace remdex {

inline constexpr std::size_t ocr_max_octets = 41'943'040;  // 40 MiB

// The octets after the first comma (the whole text when there is none): "Image illisible" when
// they are not Base64, "Image trop lourde" beyond ocr_max_octets.
std::expected<std::vector<std::uint8_t>, std::string> decode_ocr_data(std::string_view data);

}  // namespace remdex
