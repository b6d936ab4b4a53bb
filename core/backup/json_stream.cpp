/*
 * Reads JSON straight from a file descriptor through one buffer and checks the grammar as it goes,
 * so a text of whatever size needs no full copy in memory. get() takes single octets and peek()
 * skips white space first; number(), literal() and string() read one token each, and value() joins
 * them into whole values. The public readers differ in where the octets go: into a raw copy, a
 * decoded text, a sink, or nowhere. A false return may leave the position in the middle of a
 * value, so reading can go on only after seek() to a known offset.
 */
#include "core/backup/json_stream.h"

#include <unistd.h>

#include <cerrno>

namespace remdex {
namespace {

constexpr std::size_t buffer_size = 1 << 20;
// A threshold for flushing, not a maximum: a run of plain octets is taken whole, so one piece can
// exceed the size of the buffer.
constexpr std::size_t sink_piece = 1 << 16;

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Answers -1 for anything but a hex digit, including the -1 that get() gives at the end of the
// text, so four() needs no separate end test.
int hex_digit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Writes one to four octets by the size of the code point: 0xE9 gives 0xC3 0xA9. Surrogates are
// not tested here; string() joins or refuses them before the call.
void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Octets that stand for themselves inside a string: printable ASCII but the quote and the
// backslash. Runs of them are copied at once.
bool plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

}  // namespace

// Offsets count from 0, so the descriptor must stand at the start of the file for offset() and
// seek() to agree.
JsonStream::JsonStream(int fd) : fd_(fd), buffer_(buffer_size) {}

// Replaces the buffer, so it may be called only once position_ has reached length_. buffer_start_
// first moves on by the old length, which keeps offset() unchanged; at the end of the text length_
// is already 0 and repeated calls add nothing.
bool JsonStream::fill() {
    if (read_failed_) return false;
    buffer_start_ += length_;
    position_ = 0;
    length_ = 0;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
        if (got < 0 && errno == EINTR) continue;
        // A failed read sticks: later calls answer false at once, and at_end() can tell it from a
        // real end of the text.
        if (got < 0) read_failed_ = true;
        if (got <= 0) return false;
        length_ = static_cast<std::size_t>(got);
        return true;
    }
}

// The buffered octets are dropped even when the target lies among them, so the next read starts at
// `offset`. Setting started_ stops peek() from looking for a byte order mark in the middle of the
// text.
bool JsonStream::seek(std::uint64_t offset) {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
    buffer_start_ = offset;
    position_ = 0;
    length_ = 0;
    started_ = true;
    return true;
}

int JsonStream::get() {
    if (position_ == length_ && !fill()) return -1;
    return static_cast<unsigned char>(buffer_[position_++]);
}

// The octet answered stays in the buffer at position_; take() and value() rely on that when they
// step over it with ++position_ alone.
int JsonStream::peek() {
    if (!started_) {
        started_ = true;
        // A byte order mark may open the text, as the one-piece reader allows.
        if (position_ == length_ && !fill()) return -1;
        if (static_cast<unsigned char>(buffer_[position_]) == 0xEF) {
            get();
            if (get() != 0xBB || get() != 0xBF) return 0xEF;  // never valid: the caller refuses
        }
    }
    for (;;) {
        if (position_ == length_ && !fill()) return -1;
        const int c = static_cast<unsigned char>(buffer_[position_]);
        if (!is_space(c)) return c;
        ++position_;
    }
}

bool JsonStream::take(char c) {
    if (peek() != static_cast<unsigned char>(c)) return false;
    ++position_;
    return true;
}

bool JsonStream::at_end() { return peek() == -1 && !read_failed_; }

// Tests the word alone: in `[truex]` the `x` is refused by value(), which wants a comma or a
// closing bracket next.
bool JsonStream::literal(std::string_view word, std::string* raw) {
    for (char expected : word)
        if (get() != static_cast<unsigned char>(expected)) return false;
    if (raw) raw->append(word);
    return true;
}

// A leading zero ends the whole part, so `01` is read as 0 and the `1` is left over. Inside a
// container value() then refuses it as neither comma nor bracket; at the top level at_end() shows
// it.
bool JsonStream::number(std::string* raw) {
    auto next = [&]() -> int {
        if (position_ == length_ && !fill()) return -1;
        return static_cast<unsigned char>(buffer_[position_]);
    };
    // Valid only after next() has answered an octet, which guarantees that one is in the buffer.
    auto keep = [&]() {
        if (raw) raw->push_back(buffer_[position_]);
        ++position_;
    };
    auto digits = [&]() {
        if (!is_digit(next())) return false;
        while (is_digit(next())) keep();
        return true;
    };
    if (next() == '-') keep();
    if (next() == '0') {
        keep();
    } else if (!digits()) {
        return false;
    }
    if (next() == '.') {
        keep();
        if (!digits()) return false;
    }
    if (next() == 'e' || next() == 'E') {
        keep();
        if (next() == '+' || next() == '-') keep();
        if (!digits()) return false;
    }
    return true;
}

// Reads from the opening quote to the closing one. `raw` gets the text as written, escapes
// included; the decoded octets go to `decoded` or, without it, in pieces to `sink`. The sink
// receives pieces before the rest of the string is checked, so after a false return the caller
// must discard what it got.
bool JsonStream::string(std::string* raw, std::string* decoded, const std::function<void(std::string_view)>* sink) {
    if (get() != '"') return false;
    if (raw) raw->push_back('"');
    std::string piece;
    std::string* out = decoded ? decoded : (sink ? &piece : nullptr);
    // Called only after a plain run or at the closing quote, so a piece never ends in the middle
    // of a UTF-8 character.
    auto flush = [&] {
        if (sink && !piece.empty()) {
            (*sink)(piece);
            piece.clear();
        }
    };
    auto continuation = [&](int low, int high) {
        const int c = get();
        if (c < low || c > high) return false;
        if (raw) raw->push_back(static_cast<char>(c));
        if (out) out->push_back(static_cast<char>(c));
        return true;
    };
    for (;;) {
        // Tested between steps, so a plain run can overshoot the limit by up to a buffer; the
        // callers test the size again after the string.
        if (raw && raw->size() > raw_limit_) return false;
        if (position_ == length_ && !fill()) return false;
        // The run of plain octets in the buffer, copied at once.
        std::size_t end = position_;
        while (end < length_ && plain(static_cast<unsigned char>(buffer_[end]))) ++end;
        if (end > position_) {
            const std::string_view run(buffer_.data() + position_, end - position_);
            if (raw) raw->append(run);
            if (out) out->append(run);
            position_ = end;
            if (sink && piece.size() >= sink_piece) flush();
            continue;
        }
        const int c = get();
        if (raw && c >= 0) raw->push_back(static_cast<char>(c));
        if (c == '"') {
            flush();
            return true;
        }
        if (c == '\\') {
            const int e = get();
            if (raw && e >= 0) raw->push_back(static_cast<char>(e));
            char simple = 0;
            switch (e) {
                case '"': simple = '"'; break;
                case '\\': simple = '\\'; break;
                case '/': simple = '/'; break;
                case 'b': simple = '\b'; break;
                case 'f': simple = '\f'; break;
                case 'n': simple = '\n'; break;
                case 'r': simple = '\r'; break;
                case 't': simple = '\t'; break;
                case 'u': break;
                default: return false;
            }
            if (e != 'u') {
                if (out) out->push_back(simple);
                continue;
            }
            auto four = [&]() -> int {
                int code = 0;
                for (int i = 0; i < 4; ++i) {
                    const int h = get();
                    if (raw && h >= 0) raw->push_back(static_cast<char>(h));
                    const int v = hex_digit(h);
                    if (v < 0) return -1;
                    code = code * 16 + v;
                }
                return code;
            };
            int code = four();
            // A low surrogate on its own is refused, as is a bad or missing digit, for which
            // four() answers -1.
            if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF)) return false;
            std::uint32_t point = static_cast<std::uint32_t>(code);
            if (code >= 0xD800 && code <= 0xDBFF) {
                // A high surrogate needs its low half straight after.
                if (get() != '\\' || get() != 'u') return false;
                if (raw) raw->append("\\u");
                const int low = four();
                if (low < 0xDC00 || low > 0xDFFF) return false;
                // Each half gives ten bits: D83D and DE00 become 0x10000 + 0xF400 + 0x200 =
                // 0x1F600.
                point = 0x10000 + ((static_cast<std::uint32_t>(code) - 0xD800) << 10) +
                        (static_cast<std::uint32_t>(low) - 0xDC00);
            }
            if (out) append_utf8(*out, point);
            continue;
        }
        // Well-formed UTF-8 only, as RFC 3629 has it; raw control characters are refused.
        if (c < 0x20 || c >= 0xF5 || (c >= 0x80 && c < 0xC2)) return false;
        if (out) out->push_back(static_cast<char>(c));
        bool ok = true;
        if (c < 0xE0) {
            ok = continuation(0x80, 0xBF);
        } else if (c < 0xF0) {
            // The second octet has the narrower bounds: at least 0xA0 after 0xE0 bars overlong
            // forms, at most 0x9F after 0xED bars surrogates.
            ok = continuation(c == 0xE0 ? 0xA0 : 0x80, c == 0xED ? 0x9F : 0xBF) && continuation(0x80, 0xBF);
        } else {
            // At least 0x90 after 0xF0 bars overlong forms, at most 0x8F after 0xF4 bars code
            // points above U+10FFFF.
            ok = continuation(c == 0xF0 ? 0x90 : 0x80, c == 0xF4 ? 0x8F : 0xBF) && continuation(0x80, 0xBF) &&
                 continuation(0x80, 0xBF);
        }
        if (!ok) return false;
    }
}

// Walks nested values in a loop with its own stack, so deep nesting does not deepen the call
// stack. `{"a":[1,2]}` opens the object, reads its key, opens the array, takes 1, a comma and 2,
// then closes both and ends with the stack empty. White space outside strings is not copied, so
// `limit` counts compact text; without `raw` it has no effect.
bool JsonStream::value(std::string* raw, std::size_t limit) {
    raw_limit_ = limit;
    std::vector<bool> open;  // true: an object
    auto too_long = [&] { return raw && raw->size() > limit; };
    for (;;) {
        // A value starts here.
        int c = peek();
        bool done_value = true;
        if (c == '{' || c == '[') {
            ++position_;
            if (raw) raw->push_back(static_cast<char>(c));
            const bool object = c == '{';
            // An empty container is complete at once. Closing is accepted here or after a value,
            // not after a comma, so `[1,]` is refused.
            if (take(object ? '}' : ']')) {
                if (raw) raw->push_back(object ? '}' : ']');
            } else {
                open.push_back(object);
                if (object) {
                    if (peek() != '"' || !string(raw, nullptr, nullptr) || !take(':')) return false;
                    if (raw) raw->push_back(':');
                }
                done_value = false;
            }
        } else if (c == '"') {
            if (!string(raw, nullptr, nullptr)) return false;
        } else if (c == '-' || is_digit(c)) {
            if (!number(raw)) return false;
        } else if (c == 't') {
            if (!literal("true", raw)) return false;
        } else if (c == 'f') {
            if (!literal("false", raw)) return false;
        } else if (c == 'n') {
            if (!literal("null", raw)) return false;
        } else {
            return false;
        }
        if (too_long()) return false;
        if (!done_value) continue;
        // After a value: close what ends here, or go on to the next element.
        for (;;) {
            if (open.empty()) return true;
            const bool object = open.back();
            if (take(',')) {
                if (raw) raw->push_back(',');
                if (object) {
                    if (peek() != '"' || !string(raw, nullptr, nullptr) || !take(':')) return false;
                    if (raw) raw->push_back(':');
                }
                break;
            }
            if (!take(object ? '}' : ']')) return false;
            if (raw) raw->push_back(object ? '}' : ']');
            open.pop_back();
        }
        if (too_long()) return false;
    }
}

// After a false return `raw` holds the part copied so far.
bool JsonStream::copy_value(std::string& raw, std::size_t limit) {
    raw.clear();
    return value(&raw, limit);
}

bool JsonStream::read_string(std::string& text, std::size_t limit) {
    text.clear();
    if (peek() != '"') return false;
    // The decoded text is never longer than the raw one: the raw limit bounds both.
    std::string raw;
    // The quotes and escapes count too: a limit of 10 admits at most 8 plain octets.
    raw_limit_ = limit;
    return string(&raw, &text, nullptr) && raw.size() <= limit;
}

bool JsonStream::skip_value() { return value(nullptr, 0); }

bool JsonStream::stream_string(const std::function<void(std::string_view)>& sink) {
    if (peek() != '"') return false;
    return string(nullptr, nullptr, &sink);
}

}  // namespace remdex
