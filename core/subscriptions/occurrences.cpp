#include "core/subscriptions/occurrences.h"

#include <libical/ical.h>

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>

#include "core/subscriptions/event_shape.h"
#include "core/subscriptions/ical_time.h"
#include "core/subscriptions/ical_worker.h"

namespace remdex {
namespace {

using ComponentPtr = std::unique_ptr<icalcomponent, decltype(&icalcomponent_free)>;

struct LoadedEvent {
    ComponentPtr component{nullptr, icalcomponent_free};
    ical::EventShape shape;
    std::int64_t first = 0;
    std::optional<std::int64_t> last;
};

// One calendar parsed once: its zones and events stay in memory until its version changes.
struct LoadedCalendar {
    CalendarVersion key;
    ComponentPtr zones{nullptr, icalcomponent_free};
    std::unique_ptr<ical::ZoneResolver> resolver;
    std::vector<LoadedEvent> events;
    std::map<std::string, std::vector<const LoadedEvent*>> replacements;  // by UID
};

// Touched on the libical thread only.
std::map<std::int64_t, LoadedCalendar>& loaded_calendars() {
    static std::map<std::int64_t, LoadedCalendar> calendars;
    return calendars;
}

// Months already made, by the calendars' versions and the month.
std::map<std::string, std::vector<Occurrence>>& made_months() {
    static std::map<std::string, std::vector<Occurrence>> months;
    return months;
}
constexpr std::size_t months_kept = 240;

LoadedCalendar load(StoredCalendar stored) {
    LoadedCalendar calendar;
    calendar.key = stored.key;
    calendar.zones.reset(icalparser_parse_string(stored.zones.c_str()));
    calendar.resolver = std::make_unique<ical::ZoneResolver>(calendar.zones.get());
    calendar.events.reserve(stored.events.size());
    for (auto& event : stored.events) {
        ComponentPtr component(icalparser_parse_string(event.text.c_str()), icalcomponent_free);
        if (!component) continue;
        if (icalcomponent_isa(component.get()) != ICAL_VEVENT_COMPONENT) {
            icalcomponent* inner = icalcomponent_get_first_component(component.get(), ICAL_VEVENT_COMPONENT);
            if (!inner) continue;
            icalcomponent_remove_component(component.get(), inner);
            component.reset(inner);
        }
        auto shape = ical::shape_of(component.get(), *calendar.resolver);
        auto first = ical::day_of_text(event.first_day);
        if (!shape || !first) continue;
        LoadedEvent loaded;
        loaded.component = std::move(component);
        loaded.shape = std::move(*shape);
        loaded.shape.uid = event.uid;
        loaded.first = *first;
        if (event.last_day) loaded.last = ical::day_of_text(*event.last_day);
        calendar.events.push_back(std::move(loaded));
    }
    for (const auto& event : calendar.events)
        if (event.shape.replaces) calendar.replacements[event.shape.uid].push_back(&event);
    return calendar;
}

std::string hh_mm(const ical::LocalDateTime& t) { return write_time({t.hour, t.minute}); }

void add_occurrence(std::vector<Occurrence>& out, std::int64_t id, const ical::EventShape& shape,
                    const ical::Span& span) {
    Occurrence o;
    o.subscription_id = id;
    o.uid = shape.uid;
    o.title = shape.title;
    o.date = ical::day_text(span.start.day);
    if (!shape.all_day) o.time = hh_mm(span.start);
    if (span.end && span.end->day != span.start.day) o.end_date = ical::day_text(span.end->day);
    if (span.end && !shape.all_day) o.end_time = hh_mm(*span.end);
    o.location = shape.location;
    o.description = shape.description;
    out.push_back(std::move(o));
}

void expand_month(const LoadedCalendar& calendar, std::int64_t first, std::int64_t last, std::vector<Occurrence>& out) {
    auto touches = [&](const ical::Span& span) { return span.start.day <= last && span.last_day >= first; };
    for (const auto& event : calendar.events) {
        if (event.first > last || (event.last && *event.last < first)) continue;
        const auto& shape = event.shape;
        if (shape.cancelled) continue;
        if (shape.replaces) {
            auto span = ical::span_of(shape, {shape.start, shape.start_point});
            if (touches(span)) add_occurrence(out, calendar.key.id, shape, span);
            continue;
        }
        const std::vector<const LoadedEvent*>* replaced = nullptr;
        if (auto found = calendar.replacements.find(shape.uid); found != calendar.replacements.end())
            replaced = &found->second;
        auto moments = ical::starts_between(event.component.get(), shape, *calendar.resolver, first, last,
                                            occurrences_per_event_per_month);
        for (const auto& moment : moments) {
            if (replaced && std::any_of(replaced->begin(), replaced->end(), [&](const LoadedEvent* r) {
                    return ical::names_occurrence(*r->shape.replaces, r->shape.replaces_zone, shape, moment);
                }))
                continue;
            auto span = ical::span_of(shape, moment);
            if (touches(span)) add_occurrence(out, calendar.key.id, shape, span);
        }
    }
}

std::string versions_key(const std::vector<CalendarVersion>& current) {
    std::string key;
    for (const auto& c : current) key += std::to_string(c.id) + ":" + c.version + ";";
    return key;
}

}  // namespace

std::vector<CalendarVersion> calendars_to_load(const std::vector<CalendarVersion>& current) {
    return on_ical_thread([&] {
        std::vector<CalendarVersion> missing;
        auto& calendars = loaded_calendars();
        for (const auto& c : current) {
            auto found = calendars.find(c.id);
            if (found == calendars.end() || found->second.key.version != c.version) missing.push_back(c);
        }
        return missing;
    });
}

std::vector<Occurrence> expand_occurrences(const std::vector<CalendarVersion>& current,
                                           std::vector<StoredCalendar> stored, const std::string& from,
                                           const std::string& to) {
    auto from_day = ical::day_of_text(from), to_day = ical::day_of_text(to);
    if (!from_day || !to_day || *to_day < *from_day) return {};
    return on_ical_thread([&] {
        auto& calendars = loaded_calendars();
        for (auto& s : stored) {
            auto id = s.key.id;
            calendars.insert_or_assign(id, load(std::move(s)));
        }
        // Calendars gone from the list leave memory too.
        std::erase_if(calendars, [&](const auto& entry) {
            return std::none_of(current.begin(), current.end(), [&](const CalendarVersion& c) { return c.id == entry.first; });
        });

        auto& months = made_months();
        const std::string versions = versions_key(current);
        std::vector<Occurrence> answer;
        Date start = ical::date_of_day(*from_day);
        auto month = start.year() / start.month();
        for (;;) {
            std::int64_t first = ical::day_number(static_cast<int>(month.year()),
                                                  static_cast<int>(static_cast<unsigned>(month.month())), 1);
            if (first > *to_day) break;
            Date last_date = month.year() / month.month() / std::chrono::last;
            std::int64_t last = std::chrono::sys_days(last_date).time_since_epoch().count();
            std::string key = versions + "|" + ical::day_text(first);
            auto made = months.find(key);
            if (made == months.end()) {
                if (months.size() >= months_kept) months.clear();
                std::vector<Occurrence> list;
                for (const auto& c : current)
                    if (auto found = calendars.find(c.id); found != calendars.end())
                        expand_month(found->second, first, last, list);
                made = months.emplace(key, std::move(list)).first;
            }
            // Each occurrence is taken from the month where its first day asked for lies.
            for (const auto& o : made->second) {
                std::int64_t day = *ical::day_of_text(o.date);
                std::int64_t end = o.end_date ? *ical::day_of_text(*o.end_date) : day;
                if (o.end_date && o.end_time == "00:00" && end > day) --end;
                if (day > *to_day || end < *from_day) continue;
                std::int64_t taken_from = std::max(day, *from_day);
                if (taken_from < first || taken_from > last) continue;
                answer.push_back(o);
            }
            month += std::chrono::months(1);
        }
        std::stable_sort(answer.begin(), answer.end(), [](const Occurrence& a, const Occurrence& b) {
            return std::tie(a.date, a.time, a.title, a.subscription_id, a.uid) <
                   std::tie(b.date, b.time, b.title, b.subscription_id, b.uid);
        });
        return answer;
    });
}

}  // namespace remdex
