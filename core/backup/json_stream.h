#pragma once
// A pull reader of JSON from a file, for texts too large to hold: it walks the text a token at
// a time, copies out the small values it is asked for, skips the others, and hands the octets
// of a long string to a sink piece by piece. It accepts exactly the JSON that nlohmann's
// parser accepts (strict RFC 8259, well-formed UTF-8, a byte order mark at the start), so a
// value copied out parses there the same way.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace remdex {

class JsonStream {
public:
    // Takes the open descriptor (not its ownership); reads from the current start of the file.
    explicit JsonStream(int fd);

    // Offset of the next octet not yet read; seek() goes back (or forward) to one.
    std::uint64_t offset() const { return buffer_start_ + position_; }
    bool seek(std::uint64_t offset);

    // Skips white space; the next octet, or -1 at the end of the text (or on a read failure).
    int peek();
    // Skips white space and takes `c` when it is next.
    bool take(char c);
    // The value's raw text, when it is at most `limit` octets; false for a syntax fault or a
    // value that is longer.
    bool copy_value(std::string& raw, std::size_t limit);
    // A string's decoded octets, at most `limit` of them; false otherwise.
    bool read_string(std::string& text, std::size_t limit);
    // Walks over the value, checking it; false for a syntax fault.
    bool skip_value();
    // A string's decoded octets go to `sink` in pieces; false for a syntax fault.
    bool stream_string(const std::function<void(std::string_view)>& sink);
    // True when nothing but white space is left (a read failure is not the end).
    bool at_end();
    bool read_failed() const { return read_failed_; }

private:
    int get();
    bool fill();
    bool literal(std::string_view word, std::string* raw);
    bool number(std::string* raw);
    bool string(std::string* raw, std::string* decoded, const std::function<void(std::string_view)>* sink);
    bool value(std::string* raw, std::size_t limit);

    int fd_;
    std::vector<char> buffer_;
    std::size_t position_ = 0;
    std::size_t length_ = 0;
    std::uint64_t buffer_start_ = 0;
    std::size_t raw_limit_ = 0;  // a copied text longer than this ends the copy
    bool read_failed_ = false;
    bool started_ = false;
};

}  // namespace remdex
