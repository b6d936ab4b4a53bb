#pragma once
// Shared fixtures of the C++ tests: a temporary folder, a fixed clock, a headless state.

#include <filesystem>
#include <memory>
#include <string>

#include "core/lib/app_state.h"
#include "shell/headless/headless_platform.h"

namespace remdex::testing {

// A fresh folder under the system's temporary folder, removed at the end of the test.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

LocalTime at(const std::string& stamp);  // "YYYY-MM-DDTHH:MM:SS"

// A state on a real database in a temporary folder, with a headless platform and a fixed clock.
struct TestApp {
    explicit TestApp(const std::string& now = "2026-03-10T09:00:00");
    TempFolder folder;
    HeadlessPlatform platform;
    FixedClock clock;
    std::unique_ptr<AppState> state;
    Database& db();  // for seeding; do not hold across commands
};

}  // namespace remdex::testing
