#include "core/ocr/text_engine.h"

#include <memory>
#include <string_view>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace remdex {
namespace {

thread_local std::unique_ptr<tesseract::TessBaseAPI> engine;

// The thread's engine, loaded at its first use; a failed load is not kept, so the next call tries again.
std::expected<tesseract::TessBaseAPI*, std::string> thread_engine() {
    if (engine) return engine.get();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // The data folder the engine was built with (TESSDATA_PREFIX overrides it).
    if (api->Init(nullptr, text_engine_languages, tesseract::OEM_LSTM_ONLY) != 0)
        return std::unexpected(std::string("Lecture impossible : le moteur Tesseract n’a pas pu charger les langues ") +
                               text_engine_languages);
    api->SetPageSegMode(tesseract::PSM_AUTO);
    engine = std::move(api);
    return engine.get();
}

// The image and the results go after each call; the loaded languages stay.
class ClearAfter {
public:
    explicit ClearAfter(tesseract::TessBaseAPI& api) : api_(api) {}
    ~ClearAfter() { api_.Clear(); }
    ClearAfter(const ClearAfter&) = delete;
    ClearAfter& operator=(const ClearAfter&) = delete;

private:
    tesseract::TessBaseAPI& api_;
};

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blank = " \t\r\n";
    auto first = text.find_first_not_of(blank);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

}  // namespace

std::expected<std::string, std::string> read_text(const Picture& picture) {
    auto api = thread_engine();
    if (!api) return std::unexpected(api.error());
    ClearAfter clear(**api);
    // The engine copies the bitmap and never writes to the one it is given.
    (*api)->SetImage(const_cast<Pix*>(picture.pix()));
    if ((*api)->Recognize(nullptr) != 0)
        return std::unexpected(std::string("Lecture impossible : la reconnaissance du texte a échoué"));

    std::string text;
    std::unique_ptr<tesseract::ResultIterator> line((*api)->GetIterator());
    if (!line) return text;
    do {
        if (line->Empty(tesseract::RIL_TEXTLINE)) continue;
        std::unique_ptr<char[]> utf8(line->GetUTF8Text(tesseract::RIL_TEXTLINE));
        if (!utf8) continue;
        auto words = trimmed(utf8.get());
        if (words.empty()) continue;
        if (!text.empty()) text += '\n';
        text += words;
    } while (line->Next(tesseract::RIL_TEXTLINE));
    return text;
}

}  // namespace remdex
