/*
 * Turns deadline records into one iCalendar text. A Document writes the header when it is
 * constructed, an event for each accepted deadline in add, and the closing line in finish, which
 * moves the buffer out and so comes last and once. The builders differ in their source: a vector
 * already read, or query rows copied one at a time into a reused record. Text reaches the buffer
 * through LineWriter, which folds long lines and drops raw line breaks. The time stamp, alarm
 * offset and sharing flag are fixed at construction and hold for the whole document.
 */
#include "core/calendar/ics.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/db/settings.h"
#include "core/lib/dates.h"
#include "core/lib/unicode_text.h"

namespace remdex {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::sys_seconds;

// Counted in octets, without the closing CR LF: a line of exactly 75 stays whole.
constexpr std::size_t fold_width = 75;

// Folds the pieces of one logical line as they arrive.
class LineWriter {
public:
    explicit LineWriter(std::string& buffer) : buffer_(buffer) {}
    LineWriter& operator<<(std::string_view piece) {
        // No value may end its line early: a raw CR or LF (a uid from another computer, say)
        // would start a property of its own. Escaped texts never hold one; anything else loses it.
        if (piece.find_first_of("\r\n") != std::string_view::npos) {
            // The second call gets text without CR or LF, so it goes no deeper, and the view stays
            // valid because `kept` lives until that call returns.
            std::string kept;
            for (char c : piece)
                if (c != '\r' && c != '\n') kept.push_back(c);
            return *this << std::string_view(kept);
        }
        if (count_ + piece.size() <= fold_width) {  // the usual case: nothing to fold
            buffer_.append(piece);
            count_ += piece.size();
            return *this;
        }
        std::size_t i = 0;
        while (i < piece.size()) {
            // The length is known before anything is copied, so a fold falls between characters.
            // With 74 octets used, a two-octet "é" would reach 76: the fold comes first, and the
            // count is then 1 + 2 = 3.
            std::size_t length = utf8_sequence_length(piece, i);
            if (count_ + length > fold_width) {
                buffer_.append("\r\n ");
                // The space that marks a continuation counts too, which leaves 74 octets for
                // content on such a line.
                count_ = 1;
            }
            buffer_.append(piece.substr(i, length));
            count_ += length;
            i += length;
        }
        return *this;
    }
    void end() { buffer_.append("\r\n"); }

private:
    std::string& buffer_;
    // Octets on the current physical line. end() does not set it back, so each logical line needs
    // a new writer.
    std::size_t count_ = 0;
};

// Empty text is refused, so a lone sign does not pass for a number in ics_notify_hour.
bool all_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// The day of a stored date, read by the one date reader of the core.
std::optional<sys_days> parse_date(const std::string& text) {
    auto date = read_date(text);
    if (!date) return std::nullopt;
    return sys_days{*date};
}

// Seconds after midnight of a stored time of day.
std::optional<int> parse_time(const std::optional<std::string>& text) {
    // An absent time and an unreadable one give the same result, and write_event then makes an
    // all-day event. 14:30 gives 52200.
    if (!text) return std::nullopt;
    auto time = read_time(*text);
    if (!time) return std::nullopt;
    return static_cast<int>(seconds_of(*time));
}

// Pads with zeros on the left up to `width` and never cuts a longer value: 7 at width 2 gives
// "07". The 24 characters hold any long long, at most 20 with its sign, so to_chars cannot fail
// and `ec` is ignored.
void put_digits(std::string& out, long long value, int width) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec;
    for (auto n = end - digits; n < width; ++n) out.push_back('0');
    out.append(digits, end);
}

// "%Y%m%d"
std::string format_date(sys_days day) {
    std::chrono::year_month_day date{day};
    std::string out;
    out.reserve(8);
    put_digits(out, static_cast<int>(date.year()), 4);
    put_digits(out, static_cast<unsigned>(date.month()), 2);
    put_digits(out, static_cast<unsigned>(date.day()), 2);
    return out;
}

// "%Y%m%dT%H%M%S"
std::string format_date_time(sys_seconds moment) {
    // floor rather than a truncating cast: before 1970 a cast would round up to the next day and
    // leave a negative time of day.
    auto day = std::chrono::floor<days>(moment);
    std::chrono::hh_mm_ss time{moment - day};
    std::string out = format_date(day);
    out.push_back('T');
    put_digits(out, time.hours().count(), 2);
    put_digits(out, time.minutes().count(), 2);
    put_digits(out, time.seconds().count(), 2);
    return out;
}

// Decimal text of a value that may exceed 64 bits (day offsets times 1440 of a huge reminder).
std::string decimal(__int128 value) {
    if (value == 0) return "0";
    bool negative = value < 0;
    // Negated in the unsigned type, because the smallest signed value has no positive counterpart
    // and negating it directly would overflow.
    unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(value) : value;
    std::string digits;
    while (magnitude > 0) {
        digits.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    }
    // Digits come out lowest first, so the sign goes in last and the reversal puts it in front:
    // -540 is collected as "045-".
    if (negative) digits.push_back('-');
    std::ranges::reverse(digits);
    return digits;
}

// The reminder values that become alarms: non-negative, ascending, distinct, the first three.
std::vector<std::int64_t> alarm_days(const std::vector<std::int64_t>& reminders) {
    std::vector<std::int64_t> days;
    days.reserve(reminders.size());
    for (auto d : reminders)
        if (d >= 0) days.push_back(d);
    // The order matters: unique only removes neighbours, so the sort comes first, and the cut
    // comes last so that a duplicate takes none of the three places. 7, 1, 1, -2, 30, 14 gives 1,
    // 7, 14.
    std::ranges::sort(days);
    days.erase(std::unique(days.begin(), days.end()), days.end());
    if (days.size() > 3) days.resize(3);
    return days;
}

// `name` brings its own parameters and its final ":" or "=". The value is written unescaped, so
// free text goes through escape_text first. Both parts share one writer, which makes the fold
// count cover the whole line.
void write_property(std::string& out, std::string_view name, std::string_view value) {
    LineWriter line(out);
    line << name << value;
    line.end();
}

// `description` must already be escaped; write_event passes the title it escaped for SUMMARY.
void write_alarm(std::string& out, std::string_view description, std::string_view trigger) {
    write_line(out, "BEGIN:VALARM");
    write_line(out, "ACTION:DISPLAY");
    write_property(out, "DESCRIPTION:", description);
    write_property(out, "TRIGGER:", trigger);
    write_line(out, "END:VALARM");
}

// `own_parts`: the hint and the reminders, which only the user's own calendar carries.
void write_event(std::string& out, const Deadline& deadline, sys_days due, __int128 all_day_offset,
                 std::string_view stamp, bool own_parts) {
    write_line(out, "BEGIN:VEVENT");
    {
        LineWriter uid(out);
        uid << "UID:";
        // A record without a uid falls back on its row id, so the event still has an identifier.
        if (deadline.uid.empty())
            uid << std::to_string(deadline.id);
        else
            uid << deadline.uid;
        uid << "@" << ics_uid_host;
        uid.end();
    }
    write_property(out, "DTSTAMP:", stamp);
    const std::string title = escape_text(deadline.title);
    write_property(out, "SUMMARY:", title);

    // An end date counts only when it is strictly after the due day. One that is equal, earlier or
    // unreadable is dropped, and the event is written as if it had none.
    std::optional<sys_days> end;
    if (deadline.end_date)
        if (auto parsed = parse_date(*deadline.end_date); parsed && *parsed > due) end = parsed;

    const auto time = parse_time(deadline.due_time);
    if (time) {
        sys_seconds start = due + std::chrono::seconds{*time};
        // With an end date the event stops at the same time of day on that day, otherwise after
        // one hour: 10 March 14:30 ends at 15:30, or on 12 March at 14:30 when that is the end
        // date. The values carry no "Z" and no zone, so calendars read them as local time;
        // sys_seconds only serves the arithmetic here.
        sys_seconds finish = end ? *end + std::chrono::seconds{*time} : start + std::chrono::seconds{3600};
        write_property(out, "DTSTART:", format_date_time(start));
        write_property(out, "DTEND:", format_date_time(finish));
    } else {
        write_property(out, "DTSTART;VALUE=DATE:", format_date(due));
        // The end of an all-day event is exclusive in iCalendar, hence the added day: 10 March
        // alone ends on 11 March, and 10 to 12 March ends on 13 March.
        write_property(out, "DTEND;VALUE=DATE:", format_date(end.value_or(due) + days{1}));
        write_line(out, "TRANSP:TRANSPARENT");
    }

    // Weeks take precedence when both repetitions are set. Zero or a negative number counts as no
    // repetition.
    if (deadline.repeat_weeks && *deadline.repeat_weeks > 0) {
        write_property(out, "RRULE:FREQ=WEEKLY;INTERVAL=", std::to_string(*deadline.repeat_weeks));
    } else if (deadline.recurrence_months && *deadline.recurrence_months > 0) {
        auto months = *deadline.recurrence_months;
        // Whole years are written as such: 24 months give YEARLY with interval 2, while 18 give
        // MONTHLY with interval 18.
        if (months % 12 == 0)
            write_property(out, "RRULE:FREQ=YEARLY;INTERVAL=", std::to_string(months / 12));
        else
            write_property(out, "RRULE:FREQ=MONTHLY;INTERVAL=", std::to_string(months));
    }

    if (own_parts && deadline.hint && !is_blank(*deadline.hint))
        write_property(out, "DESCRIPTION:", escape_text(*deadline.hint));
    write_line(out, "CATEGORIES:Remdex");
    if (!own_parts) {
        write_line(out, "END:VEVENT");
        return;
    }

    for (auto d : alarm_days(deadline.reminders)) {
        // With a time, the trigger counts back whole days from the start. Day 0 would ring at the
        // very start, so it is skipped; the one-hour alarm below serves the day itself.
        if (time) {
            if (d == 0) continue;
            write_alarm(out, title, "-P" + std::to_string(d) + "D");
        } else {
            // Minutes before the midnight that opens the due day. With hour 9 the offset is -540:
            // one day before gives 1440 - 540 = 900, "-PT900M", which is 09:00 the day before; day
            // 0 gives -540, "PT540M", 09:00 on the day. Both terms come from unbounded 64-bit
            // values, hence the 128 bits.
            __int128 minutes = static_cast<__int128>(d) * 1440 + all_day_offset;
            write_alarm(out, title, minutes >= 0 ? "-PT" + decimal(minutes) + "M" : "PT" + decimal(-minutes) + "M");
        }
    }
    // Written for every timed event of the user's own calendar, even when it has no reminders.
    if (time) write_alarm(out, title, "-PT1H");
    write_line(out, "END:VEVENT");
}

}  // namespace

// The range is not checked: "30" gives 30 and "-3" gives -3, and the alarm offset follows. Empty
// text, spaces or other characters give 9.
std::int64_t ics_notify_hour(const std::optional<std::string>& setting) {
    constexpr std::int64_t fallback = 9;
    if (!setting) return fallback;
    std::string_view text(*setting);
    const bool signed_text = !text.empty() && (text.front() == '+' || text.front() == '-');
    if (!all_digits(signed_text ? text.substr(1) : text)) return fallback;
    if (text.front() == '+') text.remove_prefix(1);  // from_chars takes "-" only
    std::int64_t hour = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), hour);
    // Digits alone do not guarantee a value: a number beyond 64 bits fails here and gives 9 as
    // well.
    if (ec != std::errc() || end != text.data() + text.size()) return fallback;
    return hour;
}

// One pass over the input, so the backslashes it adds are not escaped again. The characters it
// handles are all ASCII and cannot occur inside a longer UTF-8 sequence, so accented text passes
// unchanged.
std::string escape_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
            case '\\': out.append("\\\\"); break;
            case ';': out.append("\\;"); break;
            case ',': out.append("\\,"); break;
            case '\n': out.append("\\n"); break;
            case '\r':
                // A lone CR ends a line for many readers: it is a line break like CR LF.
                out.append("\\n");
                // Skips the LF of a CR LF pair, which would otherwise produce a second "\n".
                if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
                break;
            default: out.push_back(c);
        }
    }
    return out;
}

// The line is not escaped: a caller with free text does that first, or its commas and semicolons
// keep their iCalendar meaning.
void write_line(std::string& buffer, std::string_view line) {
    LineWriter writer(buffer);
    writer << line;
    writer.end();
}

namespace {

// Header, then one event per deadline as they come, then the end line.
class Document {
public:
    // `shared_name`: a calendar shared with someone else, under that name, without the user's own parts.
    Document(const std::optional<std::string>& notify_hour, sys_seconds stamp, std::size_t expected_events,
             const std::optional<std::string>& shared_name = std::nullopt)
        // All-day alarms fire at the reminder hour: minutes after the start of the day.
        : offset_(static_cast<__int128>(ics_notify_hour(notify_hour)) * -60),
          stamp_(format_date_time(stamp) + "Z"),
          own_parts_(!shared_name) {
        // Only an estimate to spare reallocations. Zero expected events, as the shared calendar
        // passes, costs some growth but changes nothing in the text.
        out_.reserve(400 + expected_events * 450);
        for (const char* line : {"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Brenthal//Remdex//FR",
                                 "CALSCALE:GREGORIAN", "METHOD:PUBLISH"})
            write_line(out_, line);
        if (shared_name) {
            write_property(out_, "X-WR-CALNAME:", escape_text(*shared_name));
        } else {
            write_line(out_, "X-WR-CALNAME:Remdex");
            write_line(out_, "X-WR-CALDESC:Mes échéances et rendez-vous (Remdex)");
        }
        for (const char* line : {"REFRESH-INTERVAL;VALUE=DURATION:PT4H", "X-PUBLISHED-TTL:PT4H"}) write_line(out_, line);
    }
    void add(const Deadline& deadline) {
        // Needed for the vector builder, whose records may have any status; both queries already
        // filter on it.
        if (deadline.status != "active") return;
        // A deadline whose due date cannot be read is left out without an error, and the rest of
        // the document goes on.
        if (auto due = parse_date(deadline.due_date)) write_event(out_, deadline, *due, offset_, stamp_, own_parts_);
    }
    std::string finish() {
        write_line(out_, "END:VCALENDAR");
        return std::move(out_);
    }

private:
    // Minutes to add to an all-day reminder, negative for a positive hour: 9 gives -540.
    __int128 offset_;
    std::string stamp_;
    bool own_parts_;
    std::string out_;
};

// The columns both event queries start with: id, uid, title, status, due_date, due_time,
// end_date, repeat_weeks, recurrence_months. The record is reused from row to row.
void read_event_columns(const Statement& query, Deadline& d) {
    // Columns are read by position, so both SELECT lists must keep this order, with further
    // columns after index 8. All nine fields are assigned for each row, so nothing from the
    // previous row survives in them; the reminders and hint are left to the caller.
    d.id = query.column_int64(0);
    d.uid = query.column_optional_text(1).value_or("");
    d.title = query.column_text(2);
    d.status = query.column_text(3);
    d.due_date = query.column_text(4);
    d.due_time = query.column_optional_text(5);
    d.end_date = query.column_optional_text(6);
    d.repeat_weeks = query.column_optional_int64(7);
    d.recurrence_months = query.column_optional_int64(8);
}

}  // namespace

std::string build_ics_document(const std::vector<Deadline>& deadlines, const std::optional<std::string>& notify_hour,
                               sys_seconds stamp) {
    Document document(notify_hour, stamp, deadlines.size());
    for (const Deadline& deadline : deadlines) document.add(deadline);
    return document.finish();
}

std::expected<std::string, std::string> build_ics(Database& db, sys_seconds stamp) {
    auto hour = get_setting(db, "notify_hour");
    // The active-deadlines query, reading only what an event shows, written as it is read:
    // the lock is held meanwhile.
    auto statement = db.cached(
        "SELECT id, uid, title, status, due_date, due_time, end_date, repeat_weeks, recurrence_months, reminders, hint"
        " FROM deadlines WHERE status = 'active' ORDER BY due_date ASC");
    if (!statement) return std::unexpected(statement.error());
    // Sized once: growing a text of megabytes step by step costs more than building it.
    std::size_t expected_events = 0;
    // A failed count is no error: the estimate stays 0 and the document is still built.
    if (auto count = db.cached("SELECT COUNT(*) FROM deadlines WHERE status = 'active'")) {
        if (auto row = (*count)->step(); row && *row) expected_events = static_cast<std::size_t>((*count)->column_int64(0));
        (*count)->reset();
    }
    Statement& query = **statement;
    Document document(hour, stamp, expected_events);
    Deadline d;
    for (;;) {
        auto row = query.step();
        if (!row) {
            // The cached statement outlives this call, so it is reset on this way out as well as
            // after the last row; otherwise it would stay open in the middle of its result.
            query.reset();
            return std::unexpected(row.error());
        }
        if (!*row) break;
        read_event_columns(query, d);
        d.reminders = parse_reminders(query.column_text(9));
        d.hint = query.column_optional_text(10);
        document.add(d);
    }
    query.reset();
    return document.finish();
}

std::expected<std::string, std::string> build_ics(Database& db) {
    return build_ics(db, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

std::expected<std::string, std::string> build_shared_ics(Database& db, const std::string& name,
                                                         const std::vector<std::string>& theme_ids, sys_seconds stamp) {
    // The ids travel as one JSON array in a single parameter, so the SQL stays the same for any
    // number of them and quotes in an id mean nothing to it. An empty list matches no deadline and
    // gives a calendar without events.
    nlohmann::json themes = theme_ids;
    auto statement = db.prepare(
        "SELECT id, uid, title, status, due_date, due_time, end_date, repeat_weeks, recurrence_months"
        " FROM deadlines WHERE status = 'active' AND theme IN (SELECT value FROM json_each(?1))"
        " ORDER BY due_date ASC, id ASC");
    if (!statement) return std::unexpected(statement.error());
    Statement& query = *statement;
    query.bind(1, themes.dump());
    // No reminder hour is needed, since a shared calendar has no alarms. The statement belongs to
    // this call alone, which is why the loop returns without a reset.
    Document document(std::nullopt, stamp, 0, name);
    Deadline d;
    for (;;) {
        auto row = query.step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        read_event_columns(query, d);
        document.add(d);
    }
    return document.finish();
}

}  // namespace remdex
