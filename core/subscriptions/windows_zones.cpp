#include "core/subscriptions/windows_zones.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <span>

namespace remdex {
namespace subscription_data {
std::span<const unsigned char> find_embedded(std::string_view name);
}
namespace {

std::string folded(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

const std::map<std::string, std::string>& table() {
    static const std::map<std::string, std::string> zones = [] {
        std::map<std::string, std::string> read;
        auto bytes = subscription_data::find_embedded("windows_zones.tsv");
        std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        while (!text.empty()) {
            auto end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            if (line.empty() || line.front() == '#') continue;
            auto tab = line.find('\t');
            if (tab == std::string_view::npos) continue;
            read.emplace(folded(line.substr(0, tab)), std::string(line.substr(tab + 1)));
        }
        return read;
    }();
    return zones;
}

}  // namespace

std::optional<std::string> iana_zone_for_windows(std::string_view windows_name) {
    auto found = table().find(folded(windows_name));
    if (found == table().end()) return std::nullopt;
    return found->second;
}

}  // namespace remdex
