#include "core/backup/backup_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/backup/deadline_members.h"
#include "core/lib/encoding.h"

namespace remdex {
namespace {

using json = nlohmann::json;

// Names of members, and the members of the head, are short; the members of one deadline but
// its photo and documents (texts, steps) stay under this all together. Longer is no backup.
constexpr std::size_t key_limit = 1 << 20;
constexpr std::size_t head_member_limit = 1 << 20;
constexpr std::size_t deadline_members_limit = 16u << 20;
// A data URL's header (up to the comma) is a media type; a longer one is unreadable.
constexpr std::size_t data_url_header_limit = 64u << 10;
// Base64 is decoded a slice at a time; slices of four characters decode alone.
constexpr std::size_t base64_slice = 1u << 16;

std::unexpected<std::string> refused() { return std::unexpected(std::string(not_a_backup)); }

// Decodes a data URL as it arrives: the header kept, the Base64 decoded a slice at a time
// with the rules of decode_base64() on the whole (padding only at the very end).
class DataUrlSink {
public:
    explicit DataUrlSink(std::size_t max_octets) : max_octets_(max_octets) {}

    void feed(std::string_view piece) {
        seen_ = seen_ || !piece.empty();
        while (!piece.empty() && in_header_) {
            const auto comma = piece.find(',');
            const auto head = piece.substr(0, comma);
            if (result_.header.size() + head.size() > data_url_header_limit) {
                result_.fault = ReadDataUrl::Fault::unreadable;
                in_header_ = false;
                unreadable_header_ = true;
                return;
            }
            result_.header.append(head);
            if (comma == std::string_view::npos) return;
            in_header_ = false;
            piece.remove_prefix(comma + 1);
        }
        if (unreadable_header_) return;
        while (!piece.empty()) {
            if (slice_.size() == base64_slice) decode_slice(false);
            const std::size_t room = base64_slice - slice_.size();
            const std::size_t n = std::min(room, piece.size());
            slice_.append(piece.substr(0, n));
            piece.remove_prefix(n);
        }
    }

    ReadDataUrl finish() {
        result_.empty = !seen_;
        if (in_header_) result_.fault = ReadDataUrl::Fault::unreadable;  // no comma
        if (!unreadable_header_ && !in_header_) decode_slice(true);
        if (result_.fault != ReadDataUrl::Fault::none) std::vector<std::uint8_t>().swap(result_.octets);
        return std::move(result_);
    }

private:
    void decode_slice(bool last) {
        if (unreadable()) {
            slice_.clear();
            return;
        }
        // Fill before the end of the text is a fault of the whole.
        if (!last && slice_.find('=') != std::string::npos) {
            result_.fault = ReadDataUrl::Fault::unreadable;
            slice_.clear();
            return;
        }
        auto octets = decode_base64(slice_);
        slice_.clear();
        if (!octets) {
            result_.fault = ReadDataUrl::Fault::unreadable;
            return;
        }
        decoded_ += octets->size();
        if (decoded_ > max_octets_) {
            // Still read to its end: an unreadable text says so before its size does.
            too_large_ = true;
            std::vector<std::uint8_t>().swap(result_.octets);
        } else {
            result_.octets.insert(result_.octets.end(), octets->begin(), octets->end());
        }
        if (last && too_large_) result_.fault = ReadDataUrl::Fault::too_large;
    }

    bool unreadable() const { return result_.fault == ReadDataUrl::Fault::unreadable; }

    std::size_t max_octets_;
    ReadDataUrl result_;
    std::string slice_;
    std::uint64_t decoded_ = 0;
    bool in_header_ = true;
    bool unreadable_header_ = false;
    bool too_large_ = false;
    bool seen_ = false;
};

// The value at the reading point, parsed as the one-piece reader would, when short enough.
std::optional<json> small_value(JsonStream& in, std::size_t limit) {
    std::string raw;
    if (!in.copy_value(raw, limit)) return std::nullopt;
    json value = json::parse(raw, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// Walks the members of the object just opened (or, with `resume`, from just after one of its
// members): `member(key)` reads each value. False for a fault of the text or when `member`
// says so.
template <typename Member>
bool members(JsonStream& in, Member&& member, bool resume = false) {
    if (!resume && in.take('}')) return true;
    for (;;) {
        if (!resume) {
            std::string key;
            if (!in.read_string(key, key_limit) || !in.take(':')) return false;
            if (!member(key)) return false;
        }
        resume = false;
        if (in.take('}')) return true;
        if (!in.take(',')) return false;
    }
}

}  // namespace

BackupFileReader::BackupFileReader(int fd, std::uint64_t size) : fd_(fd), size_(size), stream_(fd) {}

BackupFileReader::~BackupFileReader() { ::close(fd_); }

std::expected<std::unique_ptr<BackupFileReader>, std::string> BackupFileReader::open(const std::filesystem::path& file) {
    // Not blocking on a named pipe: only a regular file is read.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    struct stat info{};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return std::unexpected(std::string(std::strerror(error)));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        if (S_ISDIR(info.st_mode)) return std::unexpected(std::string(std::strerror(EISDIR)));
        return refused();
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::unique_ptr<BackupFileReader>(new BackupFileReader(fd, static_cast<std::uint64_t>(info.st_size)));
}

std::expected<void, std::string> BackupFileReader::begin() {
    if (!stream_.take('{')) return refused();
    return root_members(true);
}

// The root's members from the reading point. Until the list of deadlines is reached with a
// whole head, the list is stepped over and read after the root closed; either way the
// reading stops at the list's start. After the list, goes on to the root's end.
std::expected<void, std::string> BackupFileReader::root_members(bool until_deadlines) {
    bool at_list = false;
    auto member = [&](const std::string& key) {
        if (key == "app" || key == "version" || key == "exportedAt") {
            auto value = small_value(stream_, head_member_limit);
            if (!value) return false;
            header_[key] = std::move(*value);
            return backup_head(header_) != BackupHead::refused;
        }
        if (key == "deadlines" && until_deadlines) {
            if (backup_head(header_) == BackupHead::valid) {
                at_list = true;
                return false;  // stops the walk here, at the list
            }
            stream_.peek();
            deadlines_at_ = stream_.offset();
        }
        return stream_.skip_value();
    };
    const bool closed = members(stream_, member, !until_deadlines);
    if (at_list) return {};
    if (!closed || !stream_.at_end() || backup_head(header_) != BackupHead::valid) return refused();
    if (!until_deadlines) return {};
    // The list came before the head was whole: read it now.
    if (!deadlines_at_ || !stream_.seek(*deadlines_at_)) return refused();
    deferred_ = true;
    return {};
}

std::expected<std::optional<PendingDeadline>, std::string> BackupFileReader::next() {
    if (list_done_) return std::optional<PendingDeadline>();
    if (first_) {
        first_ = false;
        if (!stream_.take('[')) return refused();
        if (stream_.take(']')) {
            list_done_ = true;
            return std::optional<PendingDeadline>();
        }
    } else {
        if (stream_.take(']')) {
            list_done_ = true;
            return std::optional<PendingDeadline>();
        }
        if (!stream_.take(',')) return refused();
    }

    if (!stream_.take('{')) return refused();
    PendingDeadline pending;
    json fields = json::object();
    std::size_t budget = deadline_members_limit;
    auto document = [&]() {
        if (!stream_.take('{')) return false;
        std::optional<json> name;
        std::optional<std::uint64_t> data_at;
        bool ok = members(stream_, [&](const std::string& key) {
            if (key == "name") {
                name = small_value(stream_, key_limit);
                return name.has_value();
            }
            if (key == "data") {
                if (stream_.peek() == '"') {
                    data_at = stream_.offset();
                    return stream_.skip_value();
                }
                data_at.reset();
                return stream_.skip_value();
            }
            return stream_.skip_value();
        });
        if (!ok || !name || !name->is_string() || !data_at) return false;
        pending.documents.push_back({name->get<std::string>(), *data_at});
        return true;
    };
    bool ok = members(stream_, [&](const std::string& key) {
        if (key == "photo") {
            if (stream_.peek() == '"') {
                pending.photo_at = stream_.offset();
                return stream_.skip_value();
            }
            auto value = small_value(stream_, 16);
            pending.photo_at.reset();
            return value && value->is_null();
        }
        if (key == "attachments") {
            pending.documents.clear();
            if (stream_.peek() != '[') {
                auto value = small_value(stream_, 16);
                return value && value->is_null();
            }
            stream_.take('[');
            if (stream_.take(']')) return true;
            for (;;) {
                if (!document()) return false;
                if (stream_.take(']')) return true;
                if (!stream_.take(',')) return false;
            }
        }
        std::string raw;
        if (!stream_.copy_value(raw, budget)) return false;
        budget -= raw.size();
        json value = json::parse(raw, nullptr, false);
        if (value.is_discarded()) return false;
        fields[key] = std::move(value);
        return true;
    });
    if (!ok) return refused();
    try {
        read_deadline_members(fields, pending.record);
    } catch (const json_fields::JsonShapeError&) {
        return refused();
    } catch (const json::exception&) {
        return refused();
    }
    return std::optional<PendingDeadline>(std::move(pending));
}

std::expected<void, std::string> BackupFileReader::finish() {
    if (deferred_) return {};  // the rest of the root was read before the list
    return root_members(false);
}

ReadDataUrl BackupFileReader::read_data_url(std::uint64_t offset, std::size_t max_octets) {
    const std::uint64_t back = stream_.offset();
    DataUrlSink sink(max_octets);
    bool read = stream_.seek(offset) && stream_.stream_string([&](std::string_view piece) { sink.feed(piece); });
    ReadDataUrl result = sink.finish();
    if (!read) {
        result.fault = ReadDataUrl::Fault::unreadable;
        std::vector<std::uint8_t>().swap(result.octets);
    }
    stream_.seek(back);
    return result;
}

}  // namespace remdex
