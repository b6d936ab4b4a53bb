#include "core/db/snapshot_json.h"

#include <array>
#include <charconv>
#include <cmath>

namespace remdex {
namespace {

// Lower case, as in the library's own escapes.
constexpr char hex_digits[] = "0123456789abcdef";

void append_u_escape(std::string& out, unsigned unit) {
    char text[6] = {'\\', 'u', hex_digits[(unit >> 12) & 0xF], hex_digits[(unit >> 8) & 0xF],
                    hex_digits[(unit >> 4) & 0xF], hex_digits[unit & 0xF]};
    out.append(text, 6);
}

// Length of the well-formed UTF-8 sequence at text[i] and its code point; 0 when ill-formed.
std::size_t utf8_sequence(std::string_view text, std::size_t i, unsigned& code_point) {
    // Plain char may be signed, in which case bytes from 0x80 up would be negative and fail the
    // range tests below.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF;
    // Leads start at 0xC2: 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only begin
    // overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // The text ends in the middle of the sequence.
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        unsigned char next = byte(i + k);
        // The narrowed limits apply to the second byte only; later ones take the full range 0x80
        // to 0xBF. Each byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as
        // 0x20AC, the euro sign.
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
        code_point = (code_point << 6) | (next & 0x3F);
    }
    return length;
}

// Characters that can be copied unchanged in both output modes. DEL (0x7F) is left out because its
// treatment depends on the mode.
bool plain_ascii(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

void append_integer(std::string& out, std::int64_t value) {
    // The longest 64-bit value takes 20 characters with its sign. The text has no terminating
    // zero, so it is appended up to the returned end.
    char text[24];
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}

template <typename T>
void append_optional_integer(std::string& out, const std::optional<T>& value) {
    if (value)
        append_integer(out, *value);
    else
        out += "null";
}

void append_double(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // The library's own shortest round-trip form ("42.0", "1e+20"), so the text stays the same.
    std::array<char, 64> text{};
    // This function sits in the library's internal namespace, so a library upgrade may change it;
    // check this call then.
    char* end = nlohmann::detail::to_chars(text.data(), text.data() + text.size(), value);
    out.append(text.data(), end);
}

// Appends records to a string it holds by reference, so that string must outlive the writer. The
// caller may append to the same string between calls, as snapshot_json_text does for brackets and
// commas.
class Writer {
public:
    Writer(std::string& out, JsonOutput output) : out_(out), output_(output) {}

    void string(std::string_view text) { append_json_string(out_, text, output_); }
    void optional_string(const std::optional<std::string>& text) {
        if (text)
            string(*text);
        else
            out_ += "null";
    }
    // A member name: ASCII letters only, written as they are.
    void key(std::string_view name, bool first = false) {
        // The comma goes in front of each member except the first, so none is left hanging before
        // the closing brace.
        if (!first) out_ += ',';
        out_ += '"';
        out_ += name;
        out_ += "\":";
    }

    // Must list the same members in the same order as to_json(const Deadline&), with null for each
    // empty optional; otherwise the two forms of the snapshot drift apart.
    void deadline(const Deadline& d) {
        out_ += '{';
        key("id", true);
        append_integer(out_, d.id);
        key("kind");
        string(d.kind);
        key("title");
        string(d.title);
        key("category");
        string(d.category);
        key("dueDate");
        string(d.due_date);
        key("dueTime");
        optional_string(d.due_time);
        key("startDate");
        optional_string(d.start_date);
        key("recurrenceMonths");
        append_optional_integer(out_, d.recurrence_months);
        key("reminders");
        out_ += '[';
        for (std::size_t i = 0; i < d.reminders.size(); ++i) {
            if (i) out_ += ',';
            append_integer(out_, d.reminders[i]);
        }
        out_ += ']';
        key("hint");
        optional_string(d.hint);
        key("notes");
        optional_string(d.notes);
        key("amount");
        if (d.amount)
            append_double(out_, *d.amount);
        else
            out_ += "null";
        key("hasPhoto");
        out_ += d.has_photo ? "true" : "false";
        key("uid");
        string(d.uid);
        key("checklist");
        out_ += '[';
        for (std::size_t i = 0; i < d.checklist.size(); ++i) {
            if (i) out_ += ',';
            out_ += "{\"text\":";
            string(d.checklist[i].text);
            out_ += d.checklist[i].done ? ",\"done\":true}" : ",\"done\":false}";
        }
        out_ += ']';
        key("attachments");
        append_integer(out_, d.attachments);
        key("status");
        string(d.status);
        key("completedAt");
        optional_string(d.completed_at);
        key("createdAt");
        string(d.created_at);
        key("updatedAt");
        string(d.updated_at);
        key("endDate");
        optional_string(d.end_date);
        key("theme");
        optional_string(d.theme);
        key("repeatWeeks");
        append_optional_integer(out_, d.repeat_weeks);
        key("renewFrom");
        optional_string(d.renew_from);
        out_ += '}';
    }

    // The counterpart of to_json(const HistoryEntry&), bound to the same member order.
    void history(const HistoryEntry& e) {
        out_ += '{';
        key("id", true);
        append_integer(out_, e.id);
        key("deadlineId");
        append_optional_integer(out_, e.deadline_id);
        key("kind");
        string(e.kind);
        key("title");
        string(e.title);
        key("category");
        string(e.category);
        key("dueDate");
        string(e.due_date);
        key("doneAt");
        string(e.done_at);
        out_ += '}';
    }

private:
    std::string& out_;
    JsonOutput output_;
};

}  // namespace

void append_json_string(std::string& out, std::string_view text, JsonOutput output) {
    // Remembers where this string begins, so that everything written for it can be withdrawn if
    // ill-formed UTF-8 turns up later.
    const std::size_t start = out.size();
    out += '"';
    const bool ascii = output == JsonOutput::ascii;
    std::size_t i = 0;
    while (i < text.size()) {
        // Finds the longest stretch that needs no escaping and appends it in one go; only the
        // character that ends it is examined below.
        std::size_t run = i;
        while (run < text.size() && plain_ascii(static_cast<unsigned char>(text[run]))) ++run;
        out.append(text.data() + i, run - i);
        i = run;
        if (i == text.size()) break;

        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    // DEL stays as it is, except where everything past ASCII is escaped.
                    if (c == 0x7F && !ascii)
                        out += static_cast<char>(c);
                    else
                        append_u_escape(out, c);
                    break;
            }
            ++i;
            continue;
        }
        unsigned code_point = 0;
        std::size_t length = utf8_sequence(text, i, code_point);
        if (length == 0) {
            // Ill-formed text: the library itself decides how much each U+FFFD replaces.
            out.resize(start);
            // The cut above also removed the opening quote, and dump supplies both quotes itself,
            // hence the direct return. The replace handler substitutes bad bytes where the default
            // one would throw.
            std::string whole = nlohmann::ordered_json(std::string(text)).dump(-1, ' ', ascii,
                                                                               nlohmann::json::error_handler_t::replace);
            out.append(whole);
            return;
        }
        if (!ascii) {
            out.append(text.data() + i, length);
        } else if (code_point <= 0xFFFF) {
            append_u_escape(out, code_point);
        } else {
            // Code points above 0xFFFF need a surrogate pair, each half carrying ten bits. For
            // U+1F600, v is 0xF600, the upper bits give 0xD83D and the lower bits 0xDE00.
            unsigned v = code_point - 0x10000;
            append_u_escape(out, 0xD800 + (v >> 10));
            append_u_escape(out, 0xDC00 + (v & 0x3FF));
        }
        i += length;
    }
    out += '"';
}

std::string snapshot_json_text(const Snapshot& snapshot, JsonOutput output) {
    std::string out;
    // A rough estimate to avoid repeated growth: 10 deadlines and 20 history entries reserve 12416
    // bytes. Longer content still fits, as the string grows when needed.
    out.reserve(512 * snapshot.deadlines.size() + 160 * snapshot.history.size() + 4096);
    Writer write(out, output);
    out += "{\"deadlines\":[";
    for (std::size_t i = 0; i < snapshot.deadlines.size(); ++i) {
        if (i) out += ',';
        write.deadline(snapshot.deadlines[i]);
    }
    out += "],\"history\":[";
    for (std::size_t i = 0; i < snapshot.history.size(); ++i) {
        if (i) out += ',';
        write.history(snapshot.history[i]);
    }
    out += "],\"settings\":{";
    for (std::size_t i = 0; i < snapshot.settings.size(); ++i) {
        if (i) out += ',';
        // Setting names are data, so they are escaped like any value instead of going through
        // key(), which writes names unchanged.
        write.string(snapshot.settings[i].first);
        out += ':';
        write.string(snapshot.settings[i].second);
    }
    out += "},\"today\":";
    write.string(snapshot.today);
    out += ",\"platform\":";
    write.string(snapshot.platform);
    out += '}';
    return out;
}

}  // namespace remdex
