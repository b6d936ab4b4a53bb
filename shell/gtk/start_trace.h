#pragma once
// REMDEX_TRACE_START=1: the steps of the window's start (show asked, module loaded, view made,
// page loading and painting) as lines "remdex-trace MS STEP" on standard error, MS being
// wall-clock milliseconds since the epoch (the page's own steps use the same clock). Read by
// bench/footprint to tell where the time goes between the tray's click and the first paint.
// Shared by the program and its web module, hence inline.

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace remdex::gtk {

inline bool start_trace_on() {
    static const bool on = [] {
        const char* value = std::getenv("REMDEX_TRACE_START");
        return value && *value && *value != '0';
    }();
    return on;
}

inline void start_trace(const char* step) {
    if (!start_trace_on()) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::fprintf(stderr, "remdex-trace %.1f %s\n", static_cast<double>(now.tv_sec) * 1e3 + now.tv_nsec / 1e6, step);
    std::fflush(stderr);
}

}  // namespace remdex::gtk
