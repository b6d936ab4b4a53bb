// The update key and signature texts: the first octet chooses which reader gets the rest.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "core/lib/encoding.h"
#include "core/update/minisign.h"
#include "core/update/signature_check.h"

namespace {

// The test-only key pair of tests/fixtures/update, and the package it signed.
constexpr std::string_view test_key =
    "untrusted comment: minisign public key 625142D19562E551\n"
    "RWRR5WKV0UJRYvsyBrri1QvLgtzQzZR0tETKADpCouqWP2owBgbaM0CZ\n";
constexpr std::string_view test_signature =
    "untrusted comment: signature from minisign secret key\n"
    "RURR5WKV0UJRYu8bn62Vn2FUE/knwy1Id3P519kDQjI44rFQSz9G9YCo3yvDEMNh8gqNc7poWxPmC4+ebgbFkWKUfzpDnVKQBAQ=\n"
    "trusted comment: test-only package\n"
    "YVk8emfXHJt/L3SdyXXwi5YFAlThcADkvoT4zqNBwMhafan2nJXYIDjrs7fvSnoOzSUzla3yKuDCpjUBA3U2CQ==\n";
constexpr std::string_view test_package = "Remdex test package: not a real program.\n";

std::span<const std::uint8_t> octets(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    using namespace remdex;

    switch (data[0] % 4) {
        case 0: {  // a key file against the real signature
            auto key = minisign::parse_public_key(text);
            auto signature = minisign::parse_signature(test_signature);
            if (key && signature) (void)minisign::verify(*key, *signature, octets(test_package));
            break;
        }
        case 1: {  // a signature file against the real key
            auto key = minisign::parse_public_key(test_key);
            auto signature = minisign::parse_signature(text);
            if (key && signature) (void)minisign::verify(*key, *signature, octets(test_package));
            break;
        }
        case 2: {  // the manifest's Base64 signature, as the installation checks it
            (void)check_update_signature(encode_base64(octets(test_key)), text, octets(test_package));
            break;
        }
        case 3: {  // the build's Base64 key
            (void)check_update_signature(text, encode_base64(octets(test_signature)), octets(test_package));
            break;
        }
    }
    return 0;
}
