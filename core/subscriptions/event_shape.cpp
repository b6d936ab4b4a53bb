#include "core/subscriptions/event_shape.h"

#include <algorithm>
#include <cstring>

namespace remdex::ical {
namespace {

// A series from long ago is walked to the range asked; this many steps at most.
constexpr std::size_t walk_limit = 400000;

std::int64_t wall_of(const icaltimetype& t) {
    return day_number(t.year, t.month, t.day) * 86400 + std::int64_t{t.hour} * 3600 + std::int64_t{t.minute} * 60 +
           t.second;
}

std::int64_t day_of_fields(const icaltimetype& t) { return day_number(t.year, t.month, t.day); }

std::string text_or_empty(const char* text) { return text ? text : ""; }

bool microsoft_all_day(icalcomponent* event) {
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_X_PROPERTY)) {
        const char* name = icalproperty_get_x_name(p);
        const char* value = icalproperty_get_value_as_string(p);
        if (name && value && strcasecmp(name, "X-MICROSOFT-CDO-ALLDAYEVENT") == 0 && strcasecmp(value, "TRUE") == 0)
            return true;
    }
    return false;
}

bool at_midnight(const icaltimetype& t) { return !t.is_date && t.hour == 0 && t.minute == 0 && t.second == 0; }

icaltimetype as_date(icaltimetype t) {
    t.is_date = 1;
    t.hour = t.minute = t.second = 0;
    t.zone = nullptr;
    return t;
}

// The point of fields of the series (from its DTSTART or its rule), in the series' own zone.
Point point_in_series(const icaltimetype& fields, const EventShape& shape) {
    switch (shape.start_point.kind) {
        case Point::Kind::date: return {Point::Kind::date, day_of_fields(fields)};
        case Point::Kind::floating: return {Point::Kind::floating, wall_of(fields)};
        case Point::Kind::instant: break;
    }
    if (!shape.zone) return {Point::Kind::instant, wall_of(fields)};
    icaltimetype local = fields;
    local.zone = shape.zone;
    int daylight = 0;
    return {Point::Kind::instant, wall_of(fields) - icaltimezone_get_utc_offset(shape.zone, &local, &daylight)};
}

std::int64_t length_in_days(const EventShape& shape) {
    return shape.all_day ? shape.length : (shape.length + 86399) / 86400;
}

struct Named {
    icaltimetype fields;
    icaltimezone* zone;
};

std::vector<Named> excluded(icalcomponent* event, ZoneResolver& zones) {
    std::vector<Named> list;
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY)) {
        Named named{};
        named.fields = time_of(p, zones, &named.zone);
        if (!icaltime_is_null_time(named.fields)) list.push_back(named);
    }
    return list;
}

// The rule with its UNTIL written in the series' own terms, so libical compares like with like.
icalrecurrencetype rule_for(icalrecurrencetype rule, const EventShape& shape) {
    if (icaltime_is_null_time(rule.until)) return rule;
    if (shape.all_day) {
        if (!rule.until.is_date) {
            // A UTC end is the end of a local day for a series of dates.
            Point end = point_of(rule.until, nullptr);
            auto local = local_of(end);
            auto date = date_of_day(local.day);
            rule.until = icaltime_null_date();
            rule.until.year = static_cast<int>(date.year());
            rule.until.month = static_cast<int>(static_cast<unsigned>(date.month()));
            rule.until.day = static_cast<int>(static_cast<unsigned>(date.day()));
            rule.until.is_date = 1;
        }
        return rule;
    }
    if (rule.until.is_date) {
        // A date as the end of a timed series: the whole day counts.
        rule.until.is_date = 0;
        rule.until.hour = 23;
        rule.until.minute = 59;
        rule.until.second = 59;
        rule.until.zone = shape.start.zone;
        return rule;
    }
    if (icaltime_is_utc(rule.until)) {
        if (shape.zone) {
            rule.until = icaltime_convert_to_zone(rule.until, shape.zone);
        } else if (shape.start_point.kind == Point::Kind::floating) {
            auto local = local_of(point_of(rule.until, nullptr));
            auto date = date_of_day(local.day);
            rule.until.year = static_cast<int>(date.year());
            rule.until.month = static_cast<int>(static_cast<unsigned>(date.month()));
            rule.until.day = static_cast<int>(static_cast<unsigned>(date.day()));
            rule.until.hour = local.hour;
            rule.until.minute = local.minute;
            rule.until.zone = nullptr;
        }
    }
    return rule;
}

template <class Visit>
void walk_rules(icalcomponent* event, const EventShape& shape, std::optional<std::int64_t> from_day, Visit&& visit) {
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
        icalrecurrencetype rule = rule_for(icalproperty_get_rrule(p), shape);
        icalrecur_iterator* walk = icalrecur_iterator_new(rule, shape.start);
        if (!walk) continue;
        if (from_day && rule.count == 0 && *from_day > day_of_fields(shape.start)) {
            icaltimetype jump = shape.start;
            auto date = date_of_day(*from_day);
            jump.year = static_cast<int>(date.year());
            jump.month = static_cast<int>(static_cast<unsigned>(date.month()));
            jump.day = static_cast<int>(static_cast<unsigned>(date.day()));
            (void)icalrecur_iterator_set_start(walk, jump);
        }
        for (std::size_t step = 0; step < walk_limit; ++step) {
            icaltimetype next = icalrecur_iterator_next(walk);
            if (icaltime_is_null_time(next)) break;
            if (!visit(next)) break;
        }
        icalrecur_iterator_free(walk);
    }
}

}  // namespace

std::optional<EventShape> shape_of(icalcomponent* event, ZoneResolver& zones) {
    icalproperty* dtstart = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    if (!dtstart) return std::nullopt;
    EventShape shape;
    shape.start = time_of(dtstart, zones, &shape.zone);
    if (icaltime_is_null_time(shape.start) || !icaltime_is_valid_time(shape.start)) return std::nullopt;
    shape.uid = text_or_empty(icalcomponent_get_uid(event));
    shape.title = text_or_empty(icalcomponent_get_summary(event));
    shape.location = text_or_empty(icalcomponent_get_location(event));
    shape.description = text_or_empty(icalcomponent_get_description(event));
    shape.cancelled = icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED;
    shape.repeats = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY) ||
                    icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY);

    std::optional<icaltimetype> end;
    icaltimezone* end_zone = nullptr;
    if (icalproperty* dtend = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
        auto read = time_of(dtend, zones, &end_zone);
        if (!icaltime_is_null_time(read)) end = read;
    }
    if (end && microsoft_all_day(event) && at_midnight(shape.start) && at_midnight(*end)) {
        shape.start = as_date(shape.start);
        shape.zone = nullptr;
        *end = as_date(*end);
    }
    shape.all_day = shape.start.is_date;
    shape.start_point = point_of(shape.start, shape.zone);

    std::optional<std::int64_t> seconds;
    if (end) {
        if (shape.all_day) {
            seconds = (day_of_fields(*end) - day_of_fields(shape.start)) * 86400;
        } else {
            Point end_point = point_of(*end, end_zone);
            seconds = end_point.kind == shape.start_point.kind ? end_point.value - shape.start_point.value
                                                              : wall_of(*end) - wall_of(shape.start);
        }
    } else if (icalproperty* duration = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
        seconds = icaldurationtype_as_int(icalproperty_get_duration(duration));
    }
    if (shape.all_day) {
        std::int64_t days = seconds ? *seconds / 86400 : 1;
        shape.length = std::max<std::int64_t>(days, 1);
    } else {
        shape.length = std::max<std::int64_t>(seconds.value_or(0), 0);
    }

    if (icalproperty* rid = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY)) {
        auto read = time_of(rid, zones, &shape.replaces_zone);
        if (!icaltime_is_null_time(read)) shape.replaces = read;
    }
    return shape;
}

bool names_occurrence(const icaltimetype& named, icaltimezone* zone, const EventShape& series, const Moment& moment) {
    if (series.all_day || named.is_date) return day_of_fields(named) == day_of_fields(moment.fields);
    Point point = point_of(named, zone);
    if (point.kind == Point::Kind::instant && moment.point.kind == Point::Kind::instant)
        return point.value == moment.point.value;
    return wall_of(named) == wall_of(moment.fields);
}

std::vector<Moment> starts_between(icalcomponent* event, const EventShape& shape, ZoneResolver& zones,
                                   std::int64_t from, std::int64_t to, std::size_t cap) {
    std::vector<Moment> moments;
    if (!shape.repeats) {
        moments.push_back({shape.start, shape.start_point});
        return moments;
    }
    // The rule's own days run up to 14 hours apart from the machine's: a day of margin each side.
    const std::int64_t low = from - length_in_days(shape) - 1, high = to + 1;
    auto exdates = excluded(event, zones);
    auto keep = [&](const icaltimetype& fields) {
        Moment moment{fields, point_in_series(fields, shape)};
        for (const auto& named : exdates)
            if (names_occurrence(named.fields, named.zone, shape, moment)) return;
        moments.push_back(moment);
    };
    walk_rules(event, shape, low, [&](const icaltimetype& next) {
        std::int64_t day = day_of_fields(next);
        if (day > high) return false;
        if (day >= low) keep(next);
        return moments.size() < cap;
    });
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
        icaltimezone* zone = nullptr;
        icaltimetype at = time_of(p, zones, &zone);
        if (icaltime_is_null_time(at)) continue;
        std::int64_t day = day_of_fields(at);
        if (day >= low && day <= high && moments.size() < cap) keep(at);
    }
    // A series written without its DTSTART as an occurrence still starts there.
    if (day_of_fields(shape.start) >= low && day_of_fields(shape.start) <= high &&
        std::none_of(moments.begin(), moments.end(), [&](const Moment& m) { return m.point.value == shape.start_point.value; }))
        keep(shape.start);
    std::sort(moments.begin(), moments.end(), [](const Moment& a, const Moment& b) { return a.point.value < b.point.value; });
    moments.erase(std::unique(moments.begin(), moments.end(),
                              [](const Moment& a, const Moment& b) { return a.point.value == b.point.value; }),
                  moments.end());
    if (moments.size() > cap) moments.resize(cap);
    return moments;
}

std::pair<std::int64_t, std::optional<std::int64_t>> day_bounds(icalcomponent* event, const EventShape& shape,
                                                                ZoneResolver& zones) {
    const std::int64_t first = local_of(shape.start_point).day - 1;
    const std::int64_t margin = length_in_days(shape) + 2;
    if (!shape.repeats) return {first, span_of(shape, {shape.start, shape.start_point}).last_day + 1};
    std::optional<std::int64_t> last = day_of_fields(shape.start) + margin;
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
        icalrecurrencetype rule = icalproperty_get_rrule(p);
        if (!icaltime_is_null_time(rule.until)) {
            if (last) last = std::max(*last, day_of_fields(rule.until) + margin);
        } else if (rule.count > 0) {
            std::int64_t latest = day_of_fields(shape.start);
            bool ended = false;
            std::size_t steps = 0;
            icalrecur_iterator* walk = icalrecur_iterator_new(rule_for(rule, shape), shape.start);
            if (walk) {
                for (; steps < walk_limit; ++steps) {
                    icaltimetype next = icalrecur_iterator_next(walk);
                    if (icaltime_is_null_time(next)) {
                        ended = true;
                        break;
                    }
                    latest = std::max(latest, day_of_fields(next));
                }
                icalrecur_iterator_free(walk);
            }
            if (!ended) last.reset();
            if (last) last = std::max(*last, latest + margin);
        } else {
            last.reset();
        }
        if (!last) break;
    }
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY); last && p;
         p = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
        icaltimezone* zone = nullptr;
        icaltimetype at = time_of(p, zones, &zone);
        if (!icaltime_is_null_time(at)) last = std::max(*last, day_of_fields(at) + margin);
    }
    return {first, last};
}

Span span_of(const EventShape& shape, const Moment& moment) {
    Span span;
    if (shape.all_day) {
        span.start = {moment.point.value, 0, 0};
        span.last_day = moment.point.value + shape.length - 1;
        if (span.last_day > span.start.day) span.end = LocalDateTime{span.last_day, 0, 0};
        return span;
    }
    span.start = local_of(moment.point);
    span.last_day = span.start.day;
    if (shape.length > 0) {
        Point end = moment.point;
        end.value += shape.length;
        span.end = local_of(end);
        // Ending at midnight does not reach into the next day.
        span.last_day = span.end->hour == 0 && span.end->minute == 0 && span.end->day > span.start.day
                            ? span.end->day - 1
                            : span.end->day;
    }
    return span;
}

}  // namespace remdex::ical
