/*
 * Turns octets into text and back, with libsodium doing the Base64 work. Both decoders answer an
 * empty text themselves and hand the rest to one shared template, so they accept the same input
 * and differ only in the container they fill.
 */
#include "core/lib/encoding.h"

#include <sodium.h>

namespace remdex {
namespace {

// Decodes into `out` (resized to the octets); false for any fault.
template <typename Buffer>
bool decode_into(std::string_view text, Buffer& out) {
    // Four characters carry three octets; the extra three cover the rounding down. "TQ==" gets
    // room for 6 and is cut to 1 afterwards.
    out.resize(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    // Given an end pointer, sodium reports success even when it stopped early, so this comparison
    // is what refuses trailing characters.
    if (end != text.data() + text.size()) return false;
    out.resize(length);
    return true;
}

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> octets) {
    if (octets.empty()) return {};
    std::string text(sodium_base64_encoded_len(octets.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), octets.data(), octets.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // sodium writes a terminating zero
    return text;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    std::vector<std::uint8_t> octets;
    if (text.empty()) return octets;
    if (!decode_into(text, octets)) return std::nullopt;
    return octets;
}

std::optional<std::string> decode_base64_text(std::string_view text) {
    std::string octets;
    if (text.empty()) return octets;
    if (!decode_into(text, octets)) return std::nullopt;
    return octets;
}

std::string hex(std::span<const std::uint8_t> octets) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(octets.size() * 2);
    for (std::uint8_t octet : octets) {
        // High half first: 0xAF gives "af".
        text.push_back(digits[octet >> 4]);
        text.push_back(digits[octet & 0x0F]);
    }
    return text;
}

}  // namespace remdex
