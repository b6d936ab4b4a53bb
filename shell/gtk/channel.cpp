#include "shell/gtk/channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <glib-unix.h>

namespace remdex::gtk {
namespace {

std::uint32_t read_length(const char* at) {
    auto* b = reinterpret_cast<const unsigned char*>(at);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

std::expected<Frame, std::string> parse_frame(std::string_view content) {
    auto newline = content.find('\n');
    if (newline == std::string_view::npos) return std::unexpected("trame sans en-tête");
    Frame frame;
    frame.head = nlohmann::json::parse(content.substr(0, newline), nullptr, false);
    if (!frame.head.is_object() || !frame.head.contains("t") || !frame.head["t"].is_string())
        return std::unexpected("en-tête de trame invalide");
    frame.body = std::string(content.substr(newline + 1));
    return frame;
}

}  // namespace

std::string encode_frame(const nlohmann::json& head, std::string_view body) {
    std::string text = head.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    std::uint64_t size = text.size() + 1 + body.size();
    std::string frame;
    frame.reserve(4 + size);
    for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((size >> shift) & 0xff));
    frame += text;
    frame += '\n';
    frame += body;
    return frame;
}

std::expected<std::vector<Frame>, std::string> FrameReader::feed(std::string_view octets) {
    if (!error_.empty()) return std::unexpected(error_);
    pending_.append(octets);
    std::vector<Frame> frames;
    std::size_t at = 0;
    while (pending_.size() - at >= 4) {
        std::size_t size = read_length(pending_.data() + at);
        if (size > max_frame_size) {
            error_ = "trame trop grande";
            return std::unexpected(error_);
        }
        if (pending_.size() - at - 4 < size) break;
        auto frame = parse_frame(std::string_view(pending_).substr(at + 4, size));
        if (!frame) {
            error_ = frame.error();
            return std::unexpected(error_);
        }
        frames.push_back(std::move(*frame));
        at += 4 + size;
    }
    pending_.erase(0, at);
    return frames;
}

std::expected<Frame, std::string> read_frame_blocking(int fd) {
    auto read_exactly = [fd](char* into, std::size_t size) -> bool {
        for (std::size_t done = 0; done < size;) {
            ssize_t got = ::read(fd, into + done, size - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    };
    char length[4];
    if (!read_exactly(length, 4)) return std::unexpected("canal fermé");
    std::size_t size = read_length(length);
    if (size > max_frame_size) return std::unexpected("trame trop grande");
    std::string content(size, '\0');
    if (!read_exactly(content.data(), size)) return std::unexpected("canal fermé");
    return parse_frame(content);
}

Channel::Channel(int fd, std::function<void(Frame)> on_frame, std::function<void()> on_closed)
    : fd_(fd), on_frame_(std::move(on_frame)), on_closed_(std::move(on_closed)) {
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    in_source_ = g_unix_fd_add(fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                               reinterpret_cast<GUnixFDSourceFunc>(on_readable), this);
}

Channel::~Channel() {
    if (in_source_) g_source_remove(in_source_);
    if (out_source_) g_source_remove(out_source_);
    if (fd_ >= 0) ::close(fd_);
}

void Channel::send(const nlohmann::json& head, std::string_view body) {
    if (fd_ < 0) return;
    if (out_.size() + body.size() > max_queued_size) {
        // A peer that stopped reading is as good as gone: the reading side sees the end at the
        // loop's next turn and closes.
        ::shutdown(fd_, SHUT_RDWR);
        return;
    }
    bool idle = out_.empty();
    out_ += encode_frame(head, body);
    if (!idle) return;
    write_some();
    if (!out_.empty() && !out_source_)
        out_source_ = g_unix_fd_add(fd_, G_IO_OUT, reinterpret_cast<GUnixFDSourceFunc>(on_writable), this);
}

void Channel::write_some() {
    while (!out_.empty()) {
        ssize_t written = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (written <= 0) {
            out_.clear();
            return;  // the reading side sees the end and closes
        }
        out_.erase(0, static_cast<std::size_t>(written));
    }
}

void Channel::flush() {
    while (fd_ >= 0 && !out_.empty()) {
        pollfd ready{fd_, POLLOUT, 0};
        if (::poll(&ready, 1, 2000) <= 0 || (ready.revents & (POLLERR | POLLHUP))) return;
        write_some();
    }
}

int Channel::on_writable(int, unsigned, void* data) {
    auto* me = static_cast<Channel*>(data);
    me->write_some();
    if (!me->out_.empty()) return G_SOURCE_CONTINUE;
    me->out_source_ = 0;
    return G_SOURCE_REMOVE;
}

void Channel::end() {
    if (out_source_) g_source_remove(out_source_);
    out_source_ = 0;
    in_source_ = 0;  // the source calling us ends with its callback
    ::close(fd_);
    fd_ = -1;
    out_.clear();
    auto closed = std::move(on_closed_);
    if (closed) closed();  // may destroy the channel
}

int Channel::on_readable(int, unsigned condition, void* data) {
    auto* me = static_cast<Channel*>(data);
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(me->fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (got <= 0) {
            me->end();
            return G_SOURCE_REMOVE;
        }
        auto frames = me->reader_.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        if (!frames) {
            std::fprintf(stderr, "remdex: canal de la fenêtre rompu (%s)\n", frames.error().c_str());
            me->end();
            return G_SOURCE_REMOVE;
        }
        for (auto& frame : *frames) me->on_frame_(std::move(frame));
    }
    if (condition & G_IO_ERR) {
        me->end();
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace remdex::gtk
