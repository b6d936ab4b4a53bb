#pragma once
// Asking the maker's server whether a newer version exists for this installation, and the
// update thread's work: keep the offer, tell the page, notify once per version.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/lib/app_state.h"
#include "core/lib/executable.h"
#include "core/update/pending_update.h"

namespace remdex {

inline constexpr const char* no_target_message = "Mise à jour annoncée sans fichier";

// "linux" for the installer kind, "linux-portable" for the portable kind.
std::string platform_segment(std::string_view kind);
// The machine's architecture as the kernel names it ("x86_64", "aarch64").
std::string machine_architecture();

// Asks for an offer for the program at `executable`. An offer is stored as the pending
// update and returned; "no update" (204) clears the pending update and returns nothing.
std::expected<std::optional<UpdateInfo>, std::string> check_for_update(AppState& state,
                                                                       const std::filesystem::path& executable);

// One turn of the update thread (errors are dropped; the next turn tries again).
void update_thread_turn(AppState& state);
void update_thread_turn(AppState& state, const std::filesystem::path& executable);

}  // namespace remdex
