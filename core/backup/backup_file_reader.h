#pragma once
// Reads a backup file as a stream, one deadline at a time, for files of any size: the
// deadline's members are read whole, its photo and documents (nearly all of a large file) are
// only located, and decoded later straight from the file, one at a time, into octets.
// The rules are parse_backup()'s: any fault of the text or of its shape is
// "Ce fichier n'est pas une sauvegarde Remdex"; the streaming only moves where it is met.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/backup/backup_format.h"
#include "core/backup/json_stream.h"
#include "core/lib/data_url.h"

namespace remdex {

// One deadline of the file: its members, and where its photo and documents' data URLs are.
struct PendingDeadline {
    BackupDeadline record;  // without photo and attachments
    std::optional<std::uint64_t> photo_at;
    struct Document {
        std::string name;
        std::uint64_t data_at = 0;
    };
    std::vector<Document> documents;
};

// A data URL read from the file: the octets, or which of the two faults it has.
struct ReadDataUrl {
    enum class Fault { none, unreadable, too_large };
    Fault fault = Fault::none;
    bool empty = false;  // the text was "" (no photo, for a photo)
    std::string header;  // the part before the first comma
    std::vector<std::uint8_t> octets;
};

class BackupFileReader {
public:
    // The system's text when the file cannot be opened.
    static std::expected<std::unique_ptr<BackupFileReader>, std::string> open(const std::filesystem::path& file);
    ~BackupFileReader();
    BackupFileReader(const BackupFileReader&) = delete;
    BackupFileReader& operator=(const BackupFileReader&) = delete;

    // Checks the head of the file and goes to its first deadline.
    std::expected<void, std::string> begin();
    // The next deadline, or nothing after the last one.
    std::expected<std::optional<PendingDeadline>, std::string> next();
    // After the last deadline: the rest of the file must close the backup.
    std::expected<void, std::string> finish();

    // Decodes the data URL at `offset`, keeping at most `max_octets` (beyond, only checking it),
    // then comes back to where the reading was.
    ReadDataUrl read_data_url(std::uint64_t offset, std::size_t max_octets);

    std::uint64_t size() const { return size_; }
    std::uint64_t offset() const { return stream_.offset(); }

private:
    explicit BackupFileReader(int fd, std::uint64_t size);
    std::expected<void, std::string> root_members(bool until_deadlines);

    int fd_;
    std::uint64_t size_;
    JsonStream stream_;
    nlohmann::json header_ = nlohmann::json::object();
    std::optional<std::uint64_t> deadlines_at_;
    bool deferred_ = false;  // the list came before the head, and was read again after it
    bool first_ = true;       // the list's opening bracket is still to come
    bool list_done_ = false;
};

}  // namespace remdex
