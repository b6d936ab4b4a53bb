#pragma once
// Folders of the targets that need files, under the temporary folder, removed at exit.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace remdex::fuzzing {

// Folders under the temporary folder, removed when the process ends.
class ScratchFolders {
public:
    ~ScratchFolders() {
        std::error_code ignored;
        for (const auto& folder : folders_) std::filesystem::remove_all(folder, ignored);
    }
    void add(const std::filesystem::path& folder) { folders_.push_back(folder); }

private:
    std::vector<std::filesystem::path> folders_;
};

inline std::filesystem::path scratch_folder(const char* name) {
    static ScratchFolders folders;
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   (std::string("remdex-fuzz-") + name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    folders.add(folder);
    return folder;
}

}  // namespace remdex::fuzzing
