#pragma once
// Times of the calendars that come in, as libical reads them, turned into what the agenda
// needs: instants for zoned and UTC times, local dates and times of this machine. Only on the
// libical thread. The arithmetic is done here in 64 bits, so dates after 2038 work.

#include <libical/ical.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "core/lib/dates.h"

namespace remdex::ical {

// Days since 1970-01-01 and back.
std::int64_t day_number(int year, int month, int day);
Date date_of_day(std::int64_t day);
std::string day_text(std::int64_t day);
std::optional<std::int64_t> day_of_text(const std::string& text);

// Finds the zone a TZID names: the file's own VTIMEZONE, then an IANA name, then a Windows
// name through the table. Names none of these resolve are collected; their times are read as
// floating (this machine's zone).
class ZoneResolver {
public:
    explicit ZoneResolver(icalcomponent* calendar) : calendar_(calendar) {}
    icaltimezone* find(const char* tzid);
    const std::set<std::string>& unknown() const { return unknown_; }

private:
    icalcomponent* calendar_;
    std::set<std::string> unknown_;
};

// A point of an event: a date (all-day), a wall time as written (floating), or an instant.
struct Point {
    enum class Kind { date, floating, instant } kind = Kind::date;
    std::int64_t value = 0;  // days for a date, seconds otherwise (wall seconds since 1970 when floating)
};

// The property's value with its zone (TZID parameter, or UTC) resolved; `zone` is set to the
// zone the fields are written in (nullptr for UTC, floating and dates).
icaltimetype time_of(icalproperty* property, ZoneResolver& zones, icaltimezone** zone);
// A value of libical read as a point: fields in `zone` (nullptr: UTC when marked, else floating).
Point point_of(const icaltimetype& time, icaltimezone* zone);

// Local date and time of this machine for a point (an instant through the machine's zone).
struct LocalDateTime {
    std::int64_t day = 0;
    int hour = 0, minute = 0;
};
LocalDateTime local_of(const Point& point);

}  // namespace remdex::ical
