// Photos and documents as the page and backups send them: data URLs and their Base64.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/lib/data_url.h"
#include "core/lib/encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace remdex;

    auto photo = decode_photo(text);
    auto document = decode_document(text);
    // Both read the same header and Base64: one accepts what the other does, but for the size.
    if (document.has_value() != (photo.has_value() || photo.error() == "Image trop lourde (8 Mo maximum)")) std::abort();
    if (photo && photo->octets.size() > photo_max_octets) std::abort();

    if (document) {
        // What was read is written back and read again to the same octets and type.
        auto again = decode_document(encode_data_url(document->media_type, document->octets));
        if (!again || again->octets != document->octets || again->media_type != document->media_type) std::abort();
    }

    if (auto octets = decode_base64(text)) {
        auto text_form = decode_base64_text(text);
        if (!text_form || text_form->size() != octets->size()) std::abort();
        auto round = decode_base64(encode_base64(*octets));
        if (!round || *round != *octets) std::abort();
    }
    return 0;
}
