#pragma once
// Finds where one HTTP/1.1 request ends in the octets received so far, the way
// cpp-httplib reads it: the head up to its first empty CRLF line, then a body
// of Content-Length octets or of chunks ending with a chunk of size 0.

#include <cstddef>
#include <cstdint>
#include <string>

namespace server {

struct RequestFrame {
    enum class State { partial, complete, head_too_large };
    State state = State::partial;
    std::size_t length = 0;        // when complete: octets of the buffer that make the request
    bool head_done = false;
    bool expects_continue = false; // "Expect: 100-continue" with a body to come
    // A body declared over the payload limit is not kept: its octets are taken
    // out of the buffer as they arrive, and `dropped` stands for them.
    bool dropping = false;
    std::uint64_t dropped = 0;
    // The framing cannot be followed past this request (a malformed or
    // oversized chunked body): the connection ends after the answer.
    bool close_after = false;
};

class RequestFramer {
public:
    static constexpr std::size_t kMaxHead = 64 * 1024;
    // Chunk-size lines and trailers on top of the payload limit.
    static constexpr std::size_t kChunkSlack = 64 * 1024;

    explicit RequestFramer(std::size_t payload_max) : payload_max_(payload_max) {}

    // `buffer` holds the request from its first octet, with what arrived since
    // the last call appended; the octets of a dropped body are taken out of it.
    const RequestFrame& advance(std::string& buffer);

    void reset();
    const RequestFrame& frame() const { return frame_; }

private:
    enum class Body { none, length, chunked };
    void read_head(std::string_view head);
    void advance_chunks(const std::string& buffer);

    std::size_t payload_max_;
    RequestFrame frame_;
    std::size_t line_start_ = 0;
    bool request_line_read_ = false;
    std::size_t head_length_ = 0;
    Body body_ = Body::none;
    std::uint64_t declared_ = 0;
    std::size_t chunk_at_ = 0;  // where the next chunk-size line starts
};

}  // namespace server
