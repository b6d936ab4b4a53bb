#include "core/ocr/text_engine.h"

#include <dlfcn.h>

#include <memory>
#include <string_view>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace remdex {
namespace {

thread_local std::unique_ptr<tesseract::TessBaseAPI> engine;

// The engine's OpenMP runtime (when it was built with one) starts a team of threads for every
// small step of the recogniser; on a busy computer they wait on each other and a photo takes two
// to three times longer for more processor time. Parallel regions opened from this thread run on
// it alone; calls run side by side on the worker pool instead. Looked up at run time: the engine's
// library brings the runtime, the program does not link it itself.
void recognise_on_this_thread_only() {
    using SetLevels = void (*)(int);
    if (auto set_levels = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels")))
        set_levels(0);
}

// The thread's engine, loaded at its first use; a failed load is not kept, so the next call tries again.
std::expected<tesseract::TessBaseAPI*, std::string> thread_engine() {
    if (engine) return engine.get();
    recognise_on_this_thread_only();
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
