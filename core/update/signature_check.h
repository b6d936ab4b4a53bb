#pragma once
// Checks a downloaded package against the update key built into the program.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace remdex {

inline constexpr const char* invalid_public_key_message = "Clé publique invalide";
inline constexpr const char* unreadable_signature_message = "Signature illisible";
inline constexpr const char* refused_signature_message = "Signature de la mise à jour invalide : fichier refusé";

// `public_key_base64`: the Base64 of a minisign public-key file (the build's constant).
// `signature_base64`: the Base64 of a minisign signature file (the manifest's `signature`).
// Fails with one of the three texts above.
std::expected<void, std::string> check_update_signature(std::string_view public_key_base64,
                                                        std::string_view signature_base64,
                                                        std::span<const std::uint8_t> package);

}  // namespace remdex
