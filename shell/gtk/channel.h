#pragma once
// The private channel between the resident program and its window process: one end of a
// socket pair each (inherited by the window at its start, never a name another user could
// reach), carrying framed messages on the main loop. Main thread only.
//
// A frame is a 4-octet big-endian length, then a small JSON object (the head, saying what the
// message is), a newline and the body: octets handed over as they are (a page's message, an
// answer, an event's payload, pixels), so large answers are not escaped a second time.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace remdex::gtk {

// Larger frames end the channel: the peer is treated as broken.
inline constexpr std::size_t max_frame_size = std::size_t{256} << 20;
// What may wait for a peer that does not read before the channel is ended.
inline constexpr std::size_t max_queued_size = 2 * max_frame_size;
// The window process finds its end of the channel here.
inline constexpr int window_channel_fd = 3;

struct Frame {
    nlohmann::json head;  // an object with at least "t", the message's kind
    std::string body;
};

std::string encode_frame(const nlohmann::json& head, std::string_view body = {});

// Cuts a stream of octets into frames; an error (a frame too large, a head that is not a JSON
// object with a text "t") stays: the stream cannot be trusted past it.
class FrameReader {
public:
    std::expected<std::vector<Frame>, std::string> feed(std::string_view octets);

private:
    std::string pending_;
    std::string error_;
};

// Reads one whole frame from a blocking descriptor (the window's first message, read before
// its main loop runs).
std::expected<Frame, std::string> read_frame_blocking(int fd);

class Channel {
public:
    // Takes the descriptor. on_frame must not destroy the channel; on_closed runs once, when
    // the peer went away or broke the framing, and may.
    Channel(int fd, std::function<void(Frame)> on_frame, std::function<void()> on_closed);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Queued and written as the peer reads; nothing happens once closed.
    void send(const nlohmann::json& head, std::string_view body = {});
    bool is_open() const { return fd_ >= 0; }
    // Writes what is queued, waiting for the peer if need be (before the process ends).
    void flush();

private:
    static int on_readable(int fd, unsigned condition, void* self);
    static int on_writable(int fd, unsigned condition, void* self);
    void write_some();
    void end();

    int fd_;
    unsigned in_source_ = 0;
    unsigned out_source_ = 0;
    std::string out_;
    FrameReader reader_;
    std::function<void(Frame)> on_frame_;
    std::function<void()> on_closed_;
};

}  // namespace remdex::gtk
