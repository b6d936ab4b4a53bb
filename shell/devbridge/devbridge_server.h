#pragma once
// The devbridge: the core with the headless platform, served on loopback.

#include <filesystem>
#include <optional>
#include <string>

namespace remdex::devbridge {

struct Options {
    std::filesystem::path data_dir;
    int port = 0;
    std::filesystem::path ui_dir;
    std::optional<std::string> clock;  // local "YYYY-MM-DDTHH:MM:SS"
    bool background = true;
    std::optional<std::string> device_name;
    std::optional<std::string> machine_key;
};

// Parses the command line; the error text names the faulty argument.
std::optional<Options> parse_options(int argc, char** argv, std::string& error);

// Starts the core and serves until the process is killed. Returns the exit code.
int run(const Options& options);

}  // namespace remdex::devbridge
