#include "support/test_support.h"

#include <random>
#include <stdexcept>

#include "core/db/schema.h"

namespace remdex::testing {

TempFolder::TempFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("remdex-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

LocalTime at(const std::string& stamp) {
    LocalTime t;
    if (!parse_stamp(stamp, t)) throw std::invalid_argument("bad stamp " + stamp);
    return t;
}

TestApp::TestApp(const std::string& now) : platform(folder.path() / "root", folder.path() / "data"), clock(at(now)) {
    state = std::make_unique<AppState>(Config{}, platform, clock);
    auto opened = open_database(platform.app_data_folder());
    if (!opened) throw std::runtime_error(opened.error());
    state->attach_database(std::move(*opened));
}

Database& TestApp::db() {
    auto guard = state->lock_db();
    if (!guard) throw std::runtime_error(guard.error());
    return guard->db();  // the lock is released here; tests seed from one thread
}

}  // namespace remdex::testing
