#include "core/tray/tray.h"

namespace remdex {

// The tray's image, menu and first-close notice land with the reminders work; until then
// the program keeps a plain tooltip and hides its window on close.
std::expected<void, std::string> create_tray(AppState& state) {
    return state.platform().create_tray(RgbaImage{}, "Remdex", {});
}

void apply_language_to_tray(AppState&) {}

void handle_close_request(AppState& state) { state.platform().hide_main_window(); }

}  // namespace remdex
