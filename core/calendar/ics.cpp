#include "core/calendar/ics.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "core/db/settings.h"

namespace remdex {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::sys_seconds;

constexpr std::size_t fold_width = 75;

// Octets of the UTF-8 character that starts with this octet; a stray octet counts alone.
std::size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Folds the pieces of one logical line as they arrive.
class LineWriter {
public:
    explicit LineWriter(std::string& buffer) : buffer_(buffer) {}
    LineWriter& operator<<(std::string_view piece) {
        if (count_ + piece.size() <= fold_width) {  // the usual case: nothing to fold
            buffer_.append(piece);
            count_ += piece.size();
            return *this;
        }
        std::size_t i = 0;
        while (i < piece.size()) {
            std::size_t length = std::min(utf8_length(static_cast<unsigned char>(piece[i])), piece.size() - i);
            if (count_ + length > fold_width) {
                buffer_.append("\r\n ");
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
    std::size_t count_ = 0;
};

bool all_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

int number(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

std::optional<sys_days> parse_date(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    std::string_view view(text);
    if (!all_digits(view.substr(0, 4)) || !all_digits(view.substr(5, 2)) || !all_digits(view.substr(8, 2)))
        return std::nullopt;
    std::chrono::year_month_day date{std::chrono::year{number(view.substr(0, 4))},
                                     std::chrono::month{static_cast<unsigned>(number(view.substr(5, 2)))},
                                     std::chrono::day{static_cast<unsigned>(number(view.substr(8, 2)))}};
    if (!date.ok()) return std::nullopt;
    return sys_days{date};
}

// Seconds after midnight of an "HH:MM" time.
std::optional<int> parse_time(const std::optional<std::string>& text) {
    if (!text || text->size() != 5 || (*text)[2] != ':') return std::nullopt;
    std::string_view view(*text);
    if (!all_digits(view.substr(0, 2)) || !all_digits(view.substr(3, 2))) return std::nullopt;
    int hour = number(view.substr(0, 2)), minute = number(view.substr(3, 2));
    if (hour > 23 || minute > 59) return std::nullopt;
    return hour * 3600 + minute * 60;
}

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
    unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(value) : value;
    std::string digits;
    while (magnitude > 0) {
        digits.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    }
    if (negative) digits.push_back('-');
    std::ranges::reverse(digits);
    return digits;
}

// Unicode White_Space, read from UTF-8.
bool is_blank(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = std::min(utf8_length(lead), text.size() - i);
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        bool space = (code >= 0x09 && code <= 0x0D) || code == 0x20 || code == 0x85 || code == 0xA0 ||
                     code == 0x1680 || (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 ||
                     code == 0x202F || code == 0x205F || code == 0x3000;
        if (!space) return false;
        i += length;
    }
    return true;
}

// The reminder values that become alarms: non-negative, ascending, distinct, the first three.
std::vector<std::int64_t> alarm_days(const std::vector<std::int64_t>& reminders) {
    std::vector<std::int64_t> days;
    days.reserve(reminders.size());
    for (auto d : reminders)
        if (d >= 0) days.push_back(d);
    std::ranges::sort(days);
    days.erase(std::unique(days.begin(), days.end()), days.end());
    if (days.size() > 3) days.resize(3);
    return days;
}

void write_property(std::string& out, std::string_view name, std::string_view value) {
    LineWriter line(out);
    line << name << value;
    line.end();
}

void write_alarm(std::string& out, std::string_view description, std::string_view trigger) {
    write_line(out, "BEGIN:VALARM");
    write_line(out, "ACTION:DISPLAY");
    write_property(out, "DESCRIPTION:", description);
    write_property(out, "TRIGGER:", trigger);
    write_line(out, "END:VALARM");
}

void write_event(std::string& out, const Deadline& deadline, sys_days due, __int128 all_day_offset,
                 std::string_view stamp) {
    write_line(out, "BEGIN:VEVENT");
    {
        LineWriter uid(out);
        uid << "UID:";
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

    std::optional<sys_days> end;
    if (deadline.end_date)
        if (auto parsed = parse_date(*deadline.end_date); parsed && *parsed > due) end = parsed;

    const auto time = parse_time(deadline.due_time);
    if (time) {
        sys_seconds start = due + std::chrono::seconds{*time};
        sys_seconds finish = end ? *end + std::chrono::seconds{*time} : start + std::chrono::seconds{3600};
        write_property(out, "DTSTART:", format_date_time(start));
        write_property(out, "DTEND:", format_date_time(finish));
    } else {
        write_property(out, "DTSTART;VALUE=DATE:", format_date(due));
        write_property(out, "DTEND;VALUE=DATE:", format_date(end.value_or(due) + days{1}));
        write_line(out, "TRANSP:TRANSPARENT");
    }

    if (deadline.repeat_weeks && *deadline.repeat_weeks > 0) {
        write_property(out, "RRULE:FREQ=WEEKLY;INTERVAL=", std::to_string(*deadline.repeat_weeks));
    } else if (deadline.recurrence_months && *deadline.recurrence_months > 0) {
        auto months = *deadline.recurrence_months;
        if (months % 12 == 0)
            write_property(out, "RRULE:FREQ=YEARLY;INTERVAL=", std::to_string(months / 12));
        else
            write_property(out, "RRULE:FREQ=MONTHLY;INTERVAL=", std::to_string(months));
    }

    if (deadline.hint && !is_blank(*deadline.hint)) write_property(out, "DESCRIPTION:", escape_text(*deadline.hint));
    write_line(out, "CATEGORIES:Remdex");

    for (auto d : alarm_days(deadline.reminders)) {
        if (time) {
            if (d == 0) continue;
            write_alarm(out, title, "-P" + std::to_string(d) + "D");
        } else {
            __int128 minutes = static_cast<__int128>(d) * 1440 + all_day_offset;
            write_alarm(out, title, minutes >= 0 ? "-PT" + decimal(minutes) + "M" : "PT" + decimal(-minutes) + "M");
        }
    }
    if (time) write_alarm(out, title, "-PT1H");
    write_line(out, "END:VEVENT");
}

}  // namespace

std::int64_t ics_notify_hour(const std::optional<std::string>& setting) {
    constexpr std::int64_t fallback = 9;
    if (!setting) return fallback;
    std::string_view text(*setting);
    const bool signed_text = !text.empty() && (text.front() == '+' || text.front() == '-');
    if (!all_digits(signed_text ? text.substr(1) : text)) return fallback;
    if (text.front() == '+') text.remove_prefix(1);  // from_chars takes "-" only
    std::int64_t hour = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), hour);
    if (ec != std::errc() || end != text.data() + text.size()) return fallback;
    return hour;
}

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
                if (i + 1 < text.size() && text[i + 1] == '\n') {
                    out.append("\\n");
                    ++i;
                } else {
                    out.push_back(c);  // a lone CR stays as it is
                }
                break;
            default: out.push_back(c);
        }
    }
    return out;
}

void write_line(std::string& buffer, std::string_view line) {
    LineWriter writer(buffer);
    writer << line;
    writer.end();
}

namespace {

// Header, then one event per deadline as they come, then the end line.
class Document {
public:
    Document(const std::optional<std::string>& notify_hour, sys_seconds stamp, std::size_t expected_events)
        // All-day alarms fire at the reminder hour: minutes after the start of the day.
        : offset_(static_cast<__int128>(ics_notify_hour(notify_hour)) * -60), stamp_(format_date_time(stamp) + "Z") {
        out_.reserve(400 + expected_events * 450);
        for (const char* line : {"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Brenthal//Remdex//FR",
                                 "CALSCALE:GREGORIAN", "METHOD:PUBLISH", "X-WR-CALNAME:Remdex",
                                 "X-WR-CALDESC:Mes échéances et rendez-vous (Remdex)",
                                 "REFRESH-INTERVAL;VALUE=DURATION:PT4H", "X-PUBLISHED-TTL:PT4H"})
            write_line(out_, line);
    }
    void add(const Deadline& deadline) {
        if (deadline.status != "active") return;
        if (auto due = parse_date(deadline.due_date)) write_event(out_, deadline, *due, offset_, stamp_);
    }
    std::string finish() {
        write_line(out_, "END:VCALENDAR");
        return std::move(out_);
    }

private:
    __int128 offset_;
    std::string stamp_;
    std::string out_;
};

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
            query.reset();
            return std::unexpected(row.error());
        }
        if (!*row) break;
        d.id = query.column_int64(0);
        d.uid = query.column_optional_text(1).value_or("");
        d.title = query.column_text(2);
        d.status = query.column_text(3);
        d.due_date = query.column_text(4);
        d.due_time = query.column_optional_text(5);
        d.end_date = query.column_optional_text(6);
        d.repeat_weeks = query.column_optional_int64(7);
        d.recurrence_months = query.column_optional_int64(8);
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

}  // namespace remdex
