#pragma once
// The minisign file formats (public key, signature) and their verification with libsodium.
// Only the pre-hashed algorithm ("ED": Ed25519 over the BLAKE2b-512 hash of the file) is
// accepted; the legacy one ("Ed": Ed25519 over the whole file) parses but never verifies.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace remdex::minisign {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    std::array<std::uint8_t, 2> algorithm{};  // "ED" or "Ed"
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // without its "trusted comment: " prefix
    std::array<std::uint8_t, 64> global_signature{};
};

// Each fails with a short English description of the fault (for logs and tests, not users).
std::expected<PublicKey, std::string> parse_public_key(std::string_view file_text);
std::expected<Signature, std::string> parse_signature(std::string_view file_text);
std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                        std::span<const std::uint8_t> data);

}  // namespace remdex::minisign
