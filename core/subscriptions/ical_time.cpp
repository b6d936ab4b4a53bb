#include "core/subscriptions/ical_time.h"

#include <ctime>
#include <string_view>

#include "core/subscriptions/windows_zones.h"

namespace remdex::ical {

std::int64_t day_number(int year, int month, int day) {
    using namespace std::chrono;
    return sys_days(std::chrono::year(year) / std::chrono::month(static_cast<unsigned>(month)) /
                    std::chrono::day(static_cast<unsigned>(day)))
        .time_since_epoch()
        .count();
}

Date date_of_day(std::int64_t day) { return Date(std::chrono::sys_days(std::chrono::days(day))); }

std::string day_text(std::int64_t day) { return write_date(date_of_day(day)); }

std::optional<std::int64_t> day_of_text(const std::string& text) {
    auto date = read_date(text);
    if (!date) return std::nullopt;
    return std::chrono::sys_days(*date).time_since_epoch().count();
}

namespace {

std::string_view unquoted(std::string_view text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

std::int64_t wall_seconds(const icaltimetype& t) {
    return day_number(t.year, t.month, t.day) * 86400 + std::int64_t{t.hour} * 3600 + std::int64_t{t.minute} * 60 +
           t.second;
}

}  // namespace

icaltimezone* ZoneResolver::find(const char* tzid) {
    if (!tzid || !*tzid) return nullptr;
    std::string name(unquoted(tzid));
    if (calendar_)
        if (auto* own = icalcomponent_get_timezone(calendar_, name.c_str())) return own;
    if (auto* builtin = icaltimezone_get_builtin_timezone_from_tzid(name.c_str())) return builtin;
    if (auto* iana = icaltimezone_get_builtin_timezone(name.c_str())) return iana;
    if (auto windows = iana_zone_for_windows(name))
        if (auto* mapped = icaltimezone_get_builtin_timezone(windows->c_str())) return mapped;
    unknown_.insert(name);
    return nullptr;
}

icaltimetype time_of(icalproperty* property, ZoneResolver& zones, icaltimezone** zone) {
    *zone = nullptr;
    icalvalue* value = icalproperty_get_value(property);
    icaltimetype time = value ? icalvalue_get_datetimedate(value) : icaltime_null_time();
    if (icaltime_is_null_time(time) && value && icalvalue_isa(value) == ICAL_PERIOD_VALUE)
        time = icalvalue_get_period(value).start;
    if (time.is_date || icaltime_is_utc(time)) return time;
    if (icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER)) {
        *zone = zones.find(icalparameter_get_tzid(tzid));
        if (*zone == icaltimezone_get_utc_timezone()) {
            *zone = nullptr;
            time = icaltime_set_timezone(&time, icaltimezone_get_utc_timezone());
        }
    }
    return time;
}

Point point_of(const icaltimetype& time, icaltimezone* zone) {
    if (time.is_date) return {Point::Kind::date, day_number(time.year, time.month, time.day)};
    if (icaltime_is_utc(time)) return {Point::Kind::instant, wall_seconds(time)};
    if (!zone) return {Point::Kind::floating, wall_seconds(time)};
    icaltimetype local = time;
    int daylight = 0;
    int offset = icaltimezone_get_utc_offset(zone, &local, &daylight);
    return {Point::Kind::instant, wall_seconds(time) - offset};
}

LocalDateTime local_of(const Point& point) {
    auto split = [](std::int64_t seconds) {
        std::int64_t day = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
        std::int64_t rest = seconds - day * 86400;
        return LocalDateTime{day, static_cast<int>(rest / 3600), static_cast<int>(rest % 3600 / 60)};
    };
    switch (point.kind) {
        case Point::Kind::date: return {point.value, 0, 0};
        case Point::Kind::floating: return split(point.value);
        case Point::Kind::instant: break;
    }
    std::time_t instant = static_cast<std::time_t>(point.value);
    std::tm local{};
    if (!localtime_r(&instant, &local)) return split(point.value);
    return {day_number(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday), local.tm_hour, local.tm_min};
}

}  // namespace remdex::ical
