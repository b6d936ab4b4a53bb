// The update server's answer, read as the update check reads it, and each entry's URL and
// signature taken as far as the installation would take them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/lib/encoding.h"
#include "core/net/http_client.h"
#include "core/update/manifest.h"
#include "core/update/signature_check.h"

namespace {

// The test-only public key of tests/fixtures/update, as a build carries it (Base64 of the file).
const std::string& test_key() {
    static const std::string text =
        "untrusted comment: minisign public key 625142D19562E551\n"
        "RWRR5WKV0UJRYvsyBrri1QvLgtzQzZR0tETKADpCouqWP2owBgbaM0CZ\n";
    static const std::string encoded =
        remdex::encode_base64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return encoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    using namespace remdex;

    auto manifest = read_manifest(body);
    if (!manifest) {
        if (!manifest.error().starts_with("Failed to read JSON: ")) std::abort();
        return 0;
    }
    static const std::uint8_t package[] = {0x7f, 'E', 'L', 'F'};
    for (const auto& [name, entry] : manifest->platforms.items()) {
        // Read checked the shape: these may not throw.
        const std::string url = entry.at("url").get<std::string>();
        const std::string signature = entry.at("signature").get<std::string>();
        (void)url_allowed(url);
        (void)check_update_signature(test_key(), signature, package);
    }
    return 0;
}
