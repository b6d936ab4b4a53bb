/*
 * Hashes with libsodium and derives from the machine key the short id that names this computer's
 * household file.
 */
#include "core/household/device.h"

#include <sodium.h>

#include <array>
#include <span>

#include "core/lib/encoding.h"

namespace remdex {
namespace {

std::array<unsigned char, crypto_hash_sha256_BYTES> sha256(std::string_view octets) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(octets.data()), octets.size());
    return digest;
}

}  // namespace

std::string sha256_hex(std::string_view octets) {
    auto digest = sha256(octets);
    return hex(digest);
}

std::string device_id(std::string_view app_id, std::string_view machine_key) {
    std::string text(app_id);
    // The id depends on this exact text: changing the separator or the order would give the
    // computer another id, and so another file name.
    text.append(".foyer:").append(machine_key);
    auto digest = sha256(text);
    return hex(std::span(digest).first(6));
}

std::string member_file_name(std::string_view device_id) { return "remdex-" + std::string(device_id) + ".json"; }

}  // namespace remdex
