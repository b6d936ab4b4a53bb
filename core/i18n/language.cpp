#include "core/i18n/language.h"

#include <atomic>

namespace remdex {
namespace {
std::atomic<Language> language{Language::fr};
}

void set_language(std::string_view code) {
    language.store(code == "en" ? Language::en : code == "nl" ? Language::nl : Language::fr);
}

Language current_language() { return language.load(); }

}  // namespace remdex
