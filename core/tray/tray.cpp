/*
 * Builds the tray icon and its menu and redraws the attention indicators for a count of urgent
 * deadlines. update_indicators stores the count before drawing, and apply_language_to_tray reads
 * it back to show the same state in another language.
 */
#include "core/tray/tray.h"

#include <atomic>

#include "core/badge/badge.h"
#include "core/i18n/language.h"
#include "core/tray/tray_image.h"

namespace remdex {
namespace {

// The urgent count the indicators last showed, so that a language change can redraw the
// tooltip without a refresh; negative until the first refresh (the tooltip is still "Remdex").
std::atomic<std::int64_t> last_urgent{-1};

// Zero, one and many need separate French sentences: 1 has its own text, while 3 takes the last
// one with {n} filled by "3".
std::string tooltip_for(std::int64_t urgent) {
    if (urgent <= 0) return translate("Remdex — tout est en ordre");
    if (urgent == 1) return translate("Remdex — 1 échéance demande votre attention");
    return translate_fill("Remdex — {n} échéances demandent votre attention", {{"n", std::to_string(urgent)}});
}

}  // namespace

std::expected<std::vector<TrayMenuItem>, std::string> build_tray_menu(AppState&) {
    return std::vector<TrayMenuItem>{
        {"open", translate("Ouvrir Remdex")},
        {"check", translate("Vérifier mes échéances")},
        {"", ""},
        {"quit", translate("Quitter Remdex")},
    };
}

std::expected<void, std::string> create_tray(AppState& state) {
    auto menu = build_tray_menu(state);
    if (!menu) return std::unexpected(menu.error());
    return state.platform().create_tray(tray_image(), "Remdex", *menu);
}

void update_indicators(AppState& state, std::int64_t urgent) {
    last_urgent.store(urgent);
    Platform& platform = state.platform();
    if (urgent > 0) {
        platform.set_badge(draw_badge(urgent), urgent);
    } else {
        platform.set_badge(std::nullopt, 0);
    }
    // Starts from a freshly decoded picture, so a dot drawn for an earlier count cannot remain.
    RgbaImage image = tray_image();
    if (urgent > 0) draw_dot(image);
    platform.set_tray_image(image, tooltip_for(urgent));
}

void apply_language_to_tray(AppState& state) {
    // Before the first refresh the stored count is -1 and the indicators are skipped, which keeps
    // the start-up tooltip.
    if (std::int64_t urgent = last_urgent.load(); urgent >= 0) update_indicators(state, urgent);
    if (auto menu = build_tray_menu(state)) state.platform().set_tray_menu(*menu);
}

}  // namespace remdex
