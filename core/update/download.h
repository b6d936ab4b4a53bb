#pragma once
// Downloads an update package into memory, telling the page how far it got.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/lib/app_state.h"

namespace remdex {

inline constexpr std::uint64_t package_cap = 314'572'800;        // 300 MiB; bytes past it are not read
inline constexpr std::uint64_t progress_step = 262'144;          // at most one "update-progress" per 256 KiB
inline constexpr std::chrono::seconds download_time_limit{900};  // the whole request
inline constexpr const char* interrupted_message = "Téléchargement interrompu";

// GET `url` with the shared client. Emits "update-progress" [received, total] (total 0 when the
// server sent no length) after a chunk that completes the announced total, or once more than
// 256 KiB arrived since the last one. Fails with the client's texts before the body,
// "Téléchargement interrompu" once part of it arrived.
std::expected<std::vector<std::uint8_t>, std::string> download_package(AppState& state, const std::string& url);

}  // namespace remdex
