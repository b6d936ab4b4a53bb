/*
 * Reads minisign public keys and signatures from their text form and verifies data against them
 * with libsodium. Both parsers split the text into lines, check the comment prefixes and decode
 * Base64 records of fixed size into the structs that verify takes. verify then checks two Ed25519
 * signatures made with the same key: one over the data's hash, one over the first signature and
 * the trusted comment.
 */
#include "core/update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/lib/encoding.h"

namespace remdex::minisign {
namespace {

// The space after the colon belongs to the prefix, so a line without it is refused.
constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// Lines separated by "\n", each without a trailing "\r".
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    // A final "\n" adds no empty line: "a\nb\n" gives two lines, while a blank line between others
    // is kept. The views point into the caller's text and must not outlive it.
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The exact size is what keeps the fixed offsets used by the parsers inside the record. `what`
// names the record in the error, as in "public key has 40 bytes, not 42".
template <std::size_t N>
std::expected<std::array<std::uint8_t, N>, std::string> decode_exact(std::string_view line, const char* what) {
    auto bytes = decode_base64_text(line);
    if (!bytes) return std::unexpected(std::string(what) + " is not Base64");
    if (bytes->size() != N)
        return std::unexpected(std::string(what) + " has " + std::to_string(bytes->size()) + " bytes, not " +
                               std::to_string(N));
    std::array<std::uint8_t, N> out{};
    std::memcpy(out.data(), bytes->data(), N);
    return out;
}

void ensure_sodium() {
    // Idempotent and thread-safe; fails only when no randomness is available, which
    // verification does not need.
    if (sodium_init() < 0) return;
}

}  // namespace

std::expected<PublicKey, std::string> parse_public_key(std::string_view file_text) {
    auto lines = split_lines(file_text);
    // Lines after the second are ignored.
    if (lines.size() < 2) return std::unexpected(std::string("public key file has fewer than two lines"));
    if (!lines[0].starts_with(untrusted_prefix))
        return std::unexpected(std::string("public key file does not start with an untrusted comment"));
    // 42 bytes are 2 of algorithm, 8 of key id and 32 of key, hence the offsets 2 and 10 below.
    auto record = decode_exact<42>(lines[1], "public key");
    if (!record) return std::unexpected(record.error());
    if ((*record)[0] != 'E' || (*record)[1] != 'd')
        return std::unexpected(std::string("public key algorithm is not Ed25519"));
    PublicKey key;
    std::memcpy(key.key_id.data(), record->data() + 2, 8);
    std::memcpy(key.key.data(), record->data() + 10, 32);
    return key;
}

std::expected<Signature, std::string> parse_signature(std::string_view file_text) {
    auto lines = split_lines(file_text);
    if (lines.size() < 4) return std::unexpected(std::string("signature file has fewer than four lines"));
    if (!lines[0].starts_with(untrusted_prefix))
        return std::unexpected(std::string("signature file does not start with an untrusted comment"));
    // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
    auto record = decode_exact<74>(lines[1], "signature");
    if (!record) return std::unexpected(record.error());
    if (!lines[2].starts_with(trusted_prefix)) return std::unexpected(std::string("trusted comment missing"));
    auto global = decode_exact<64>(lines[3], "global signature");
    if (!global) return std::unexpected(global.error());

    Signature signature;
    std::memcpy(signature.algorithm.data(), record->data(), 2);
    // "Ed" is accepted here although verify refuses it, so a legacy signature gets its own message
    // there.
    const bool known = signature.algorithm[0] == 'E' && (signature.algorithm[1] == 'D' || signature.algorithm[1] == 'd');
    if (!known) return std::unexpected(std::string("unknown signature algorithm"));
    std::memcpy(signature.key_id.data(), record->data() + 2, 8);
    std::memcpy(signature.signature.data(), record->data() + 10, 64);
    // Kept without its prefix, because the global signature covers only the text after it.
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    signature.global_signature = *global;
    return signature;
}

std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                        std::span<const std::uint8_t> data) {
    ensure_sodium();
    // The id only tells which key was meant and gives a clearer error; the proof lies in the
    // signature checks below.
    if (signature.key_id != key.key_id) return std::unexpected(std::string("signed with another key"));
    // Looking at the second letter is enough after parse_signature, which requires 'E' as the
    // first.
    if (signature.algorithm[1] != 'D') return std::unexpected(std::string("legacy signature algorithm refused"));

    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    static_assert(crypto_generichash_BYTES_MAX == 64);
    // The "ED" form signs the 64-byte BLAKE2b hash of the data, not the data itself, so the hash
    // length must stay 64.
    if (crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0) != 0)
        return std::unexpected(std::string("hashing failed"));
    if (crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data()) != 0)
        return std::unexpected(std::string("signature does not match the file"));

    // The trusted comment is only trusted once the global signature covers it.
    std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
    // The signed message is the 64 signature bytes followed directly by the comment: 20 bytes of
    // comment make 84. This ties the comment to this one signature.
    signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                    key.key.data()) != 0)
        return std::unexpected(std::string("global signature does not match the trusted comment"));
    return {};
}

}  // namespace remdex::minisign
