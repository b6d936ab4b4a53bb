/*
 * Finds the end of an HTTP request in a buffer that grows between calls, without starting over
 * each time. The advance method walks the head line by line, read_head then decides from the
 * headers what kind of body follows, and the body is either counted, dropped or handed to
 * advance_chunks. Offsets into the buffer are kept in members, so the caller must keep passing the
 * same request's octets. Once a frame is complete or refused it stays as it is until reset is
 * called.
 */
#include "server/request_framer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <strings.h>
#include <string_view>

namespace server {

namespace {

bool space_or_tab(char c) { return c == ' ' || c == '\t'; }

// A header line as cpp-httplib splits it: the name up to the first colon, the
// value without the blanks around it.
bool split_header(std::string_view line, std::string_view& name, std::string_view& value) {
    while (!line.empty() && space_or_tab(line.back())) line.remove_suffix(1);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    name = line.substr(0, colon);
    value = line.substr(colon + 1);
    while (!value.empty() && space_or_tab(value.front())) value.remove_prefix(1);
    // A header with an empty value is reported as no header, so it does not use up the "first one
    // counts" rule in read_head.
    return !value.empty();
}

// The views are not zero-terminated, so sizes are compared first and bound the comparison that
// ignores case.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// The payload limit survives. The caller's buffer is not touched, and scanning restarts at offset
// 0, so the finished request's octets must be gone from it by then.
void RequestFramer::reset() {
    frame_ = {};
    line_start_ = 0;
    request_line_read_ = false;
    head_length_ = 0;
    body_ = Body::none;
    declared_ = 0;
    chunk_at_ = 0;
}

// Only the first Content-Length, Transfer-Encoding and Expect count, as in cpp-httplib.
void RequestFramer::read_head(std::string_view head) {
    bool length_seen = false, encoding_seen = false, expect_seen = false;
    bool chunked = false, expects_continue = false;
    std::size_t at = head.find('\n') + 1;  // past the request line
    while (at < head.size()) {
        const auto end = head.find('\n', at);
        // The head passed in ends with a line feed, so this search succeeds for every line the
        // loop reaches.
        std::string_view line = head.substr(at, end - at + 1);
        at = end + 1;
        if (line.size() < 2 || line[line.size() - 2] != '\r') continue;  // cpp-httplib skips such lines
        line.remove_suffix(2);
        std::string_view name, value;
        if (!split_header(line, name, value)) continue;
        if (!length_seen && same_name(name, "Content-Length")) {
            length_seen = true;
            // Copied into a string because strtoull needs a terminating zero. A number too large
            // for 64 bits comes back as the largest value, not as a small wrapped one.
            declared_ = std::strtoull(std::string(value).c_str(), nullptr, 10);
        } else if (!encoding_seen && same_name(name, "Transfer-Encoding")) {
            encoding_seen = true;
            chunked = value.size() == 7 && strncasecmp(value.data(), "chunked", 7) == 0;
        } else if (!expect_seen && same_name(name, "Expect")) {
            expect_seen = true;
            expects_continue = value == "100-continue";
        }
    }
    // Chunked wins when both headers are present, and a Content-Length of 0 counts as no body.
    body_ = chunked ? Body::chunked : length_seen && declared_ > 0 ? Body::length : Body::none;
    frame_.expects_continue = expects_continue && body_ != Body::none;
}

// chunk_at_ moves on only when a chunk has fully arrived, so an incomplete one is parsed again on
// the next call. Counting from the end of the head, "5\r\nhello\r\n0\r\n\r\n" has its first line
// feed at 2, data ending before 8 and the next size line at 10; the last line feed is at 14, so
// the body takes 15 octets.
void RequestFramer::advance_chunks(const std::string& buffer) {
    auto& frame = frame_;
    // Claims everything received as this request, so no leftover octets are taken for the start of
    // another.
    auto give_up = [&] {
        frame.state = RequestFrame::State::complete;
        frame.length = buffer.size();
        frame.close_after = true;
    };
    if (buffer.size() - head_length_ > payload_max_ + kChunkSlack) return give_up();
    for (;;) {
        const auto line_end = buffer.find('\n', chunk_at_);
        if (line_end == std::string::npos) {
            if (buffer.size() - chunk_at_ > 1024) give_up();
            return;
        }
        const std::string line = buffer.substr(chunk_at_, line_end + 1 - chunk_at_);
        char* digits_end = nullptr;
        errno = 0;
        const unsigned long size = std::strtoul(line.c_str(), &digits_end, 16);
        // strtoul leaves digits_end at the start when there is no hex digit, and gives ULONG_MAX
        // on overflow. Text after the digits, such as a chunk extension, is ignored.
        if (digits_end == line.c_str() || size == ULONG_MAX) return give_up();
        if (size == 0) {
            // The last chunk, then one more line (empty when well formed).
            const auto last = buffer.find('\n', line_end + 1);
            if (last == std::string::npos) {
                if (buffer.size() - line_end > 1024) give_up();
                return;
            }
            frame.state = RequestFrame::State::complete;
            frame.length = last + 1;
            return;
        }
        // Refuses on the announced size, without waiting for the data, and before the size enters
        // the sum below.
        if (size > payload_max_ + kChunkSlack) return give_up();
        const std::size_t data_end = line_end + 1 + size;
        // data_end is the index just past the data, so at least one octet beyond the data is
        // needed to look for its line end. Searching from there keeps line feeds inside the data
        // from counting.
        if (buffer.size() <= data_end) return;
        const auto after = buffer.find('\n', data_end);
        if (after == std::string::npos) {
            if (buffer.size() - data_end > 1024) give_up();
            return;
        }
        chunk_at_ = after + 1;
    }
}

const RequestFrame& RequestFramer::advance(std::string& buffer) {
    auto& frame = frame_;
    if (frame.state != RequestFrame::State::partial) return frame;
    while (!frame.head_done) {
        const auto end = buffer.find('\n', line_start_);
        if (end == std::string::npos) {
            // Without a line feed the whole buffer is an unfinished head, so its size is what is
            // measured.
            if (buffer.size() > kMaxHead) frame.state = RequestFrame::State::head_too_large;
            return frame;
        }
        const std::string_view line(buffer.data() + line_start_, end + 1 - line_start_);
        line_start_ = end + 1;
        // The first line is taken as the request line whatever it holds, so an empty one does not
        // end the head.
        if (!request_line_read_) {
            request_line_read_ = true;
        } else if (line == "\r\n") {
            frame.head_done = true;
            head_length_ = line_start_;
            read_head(std::string_view(buffer).substr(0, head_length_));
            chunk_at_ = head_length_;
        }
        // The closing empty line is exempt, so an accepted head can be up to two octets over
        // kMaxHead.
        if (!frame.head_done && line_start_ > kMaxHead) {
            frame.state = RequestFrame::State::head_too_large;
            return frame;
        }
    }
    switch (body_) {
        case Body::none:
            frame.state = RequestFrame::State::complete;
            frame.length = head_length_;
            break;
        case Body::length:
            if (declared_ > payload_max_) {
                // Dropped as it comes: the answer is a refusal that reads none of it.
                frame.dropping = true;
                // With a limit of 100 and 250 declared, 80 octets arriving are all erased; if 200
                // more follow, min takes 170, dropped reaches 250, and the remaining 30 stay
                // behind the head for the next request.
                const std::uint64_t here = buffer.size() - head_length_;
                const std::uint64_t take = std::min(here, declared_ - frame.dropped);
                buffer.erase(head_length_, static_cast<std::size_t>(take));
                frame.dropped += take;
                if (frame.dropped == declared_) {
                    frame.state = RequestFrame::State::complete;
                    frame.length = head_length_;
                }
            } else if (buffer.size() - head_length_ >= declared_) {
                frame.state = RequestFrame::State::complete;
                // Octets beyond this length are left in the buffer. The cast loses nothing, as
                // declared_ is at most payload_max_ here.
                frame.length = head_length_ + static_cast<std::size_t>(declared_);
            }
            break;
        case Body::chunked: advance_chunks(buffer); break;
    }
    return frame;
}

}  // namespace server
