/*
 * Decodes the key and the signature from Base64, parses both and verifies the package with them,
 * stopping at the first failure. The key is handled first, so a bad key is reported even when the
 * signature is bad too. The fault texts of the minisign layer are dropped here in favour of the
 * three fixed messages.
 */
#include "core/update/signature_check.h"

#include "core/lib/encoding.h"
#include "core/lib/unicode_text.h"
#include "core/update/minisign.h"

namespace remdex {

std::expected<void, std::string> check_update_signature(std::string_view public_key_base64,
                                                        std::string_view signature_base64,
                                                        std::span<const std::uint8_t> package) {
    auto key_text = decode_base64_text(public_key_base64);
    if (!key_text || !is_valid_utf8(*key_text)) return std::unexpected(std::string(invalid_public_key_message));
    auto key = minisign::parse_public_key(*key_text);
    if (!key) return std::unexpected(std::string(invalid_public_key_message));

    auto signature_text = decode_base64_text(signature_base64);
    if (!signature_text || !is_valid_utf8(*signature_text))
        return std::unexpected(std::string(unreadable_signature_message));
    // Text that decodes but is not a signature file counts as refused, like a failed verification.
    auto signature = minisign::parse_signature(*signature_text);
    if (!signature) return std::unexpected(std::string(refused_signature_message));

    if (!minisign::verify(*key, *signature, package)) return std::unexpected(std::string(refused_signature_message));
    return {};
}

}  // namespace remdex
