#include "core/subscriptions/ical_reader.h"

#include <libical/ical.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

#include "core/lib/unicode_text.h"
#include "core/subscriptions/event_shape.h"
#include "core/subscriptions/ical_time.h"
#include "core/subscriptions/ical_worker.h"

namespace remdex {
namespace {

using ComponentPtr = std::unique_ptr<icalcomponent, decltype(&icalcomponent_free)>;

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Windows-1252's octets 0x80-0x9F; the rest of the table is Latin-1. Unassigned ones stay as
// their Latin-1 code point.
std::string from_windows_1252(std::string_view text) {
    static constexpr char16_t high[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                          0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (unsigned char c : text) {
        if (c >= 0x80 && c < 0xA0)
            append_utf8(out, high[c - 0x80]);
        else
            append_utf8(out, c);
    }
    return out;
}

bool starts_with_no_case(std::string_view text, std::string_view start) {
    if (text.size() < start.size()) return false;
    for (std::size_t i = 0; i < start.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != start[i]) return false;
    return true;
}

bool contains_no_case(std::string_view text, std::string_view part) {
    auto found = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    });
    return found != text.end();
}

std::string ical_text(icalcomponent* component) {
    char* text = icalcomponent_as_ical_string_r(component);
    std::string out = text ? text : "";
    free(text);
    return out;
}

void drop_alarms(icalcomponent* event) {
    std::vector<icalcomponent*> alarms;
    for (icalcomponent* a = icalcomponent_get_first_component(event, ICAL_VALARM_COMPONENT); a;
         a = icalcomponent_get_next_component(event, ICAL_VALARM_COMPONENT))
        alarms.push_back(a);
    for (auto* alarm : alarms) {
        icalcomponent_remove_component(event, alarm);
        icalcomponent_free(alarm);
    }
}

std::vector<icalcomponent*> calendars_in(icalcomponent* root) {
    std::vector<icalcomponent*> found;
    if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT) {
        found.push_back(root);
    } else if (icalcomponent_isa(root) == ICAL_XROOT_COMPONENT) {
        for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT); c;
             c = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT))
            found.push_back(c);
    }
    return found;
}

}  // namespace

std::string prepared_calendar_text(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\r') {
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
            c = '\n';
        }
        if (c == '\n' && i + 1 < bytes.size() && (bytes[i + 1] == ' ' || bytes[i + 1] == '\t')) {
            ++i;  // a folded line goes on after the one white space
            continue;
        }
        text += c;
    }
    if (!is_valid_utf8(text)) text = from_windows_1252(text);
    return text;
}

std::string unknown_zones_message(const std::vector<std::string>& zones) {
    std::string list;
    for (const auto& zone : zones) list += (list.empty() ? "" : ", ") + zone;
    return "Fuseau horaire inconnu (" + list + ") : heures lues dans le fuseau de cet ordinateur";
}

std::expected<ReadCalendar, std::string> read_calendar(std::string_view bytes) {
    std::string text = prepared_calendar_text(bytes);
    std::string_view body = trim_white_space(text);
    if (!starts_with_no_case(body, "BEGIN:VCALENDAR") || !contains_no_case(body, "\nEND:VCALENDAR"))
        return std::unexpected(std::string(not_a_calendar_message));
    return on_ical_thread([&]() -> std::expected<ReadCalendar, std::string> {
        ComponentPtr root(icalparser_parse_string(text.c_str()), icalcomponent_free);
        if (!root) return std::unexpected(std::string(not_a_calendar_message));
        auto calendars = calendars_in(root.get());
        if (calendars.empty()) return std::unexpected(std::string(not_a_calendar_message));

        ReadCalendar read;
        ComponentPtr zones(icalcomponent_new(ICAL_VCALENDAR_COMPONENT), icalcomponent_free);
        std::set<std::string> zone_ids, unknown, uids, masters;
        for (auto* calendar : calendars) {
            for (icalcomponent* z = icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT); z;
                 z = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT)) {
                icalproperty* id = icalcomponent_get_first_property(z, ICAL_TZID_PROPERTY);
                if (!id || !icalproperty_get_tzid(id) || !zone_ids.insert(icalproperty_get_tzid(id)).second) continue;
                icalcomponent_add_component(zones.get(), icalcomponent_new_clone(z));
            }
        }
        std::size_t unnamed = 0;
        std::set<std::string> cancelled_series;
        for (auto* calendar : calendars) {
            ical::ZoneResolver resolver(calendar);
            for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); e;
                 e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
                auto shape = ical::shape_of(e, resolver);
                if (!shape) continue;
                ComponentPtr event(icalcomponent_new_clone(e), icalcomponent_free);
                drop_alarms(event.get());
                if (shape->uid.empty()) {
                    // Without a UID an event stands alone; it gets one for this reading.
                    shape->uid = "remdex-no-uid-" + std::to_string(++unnamed);
                    icalcomponent_set_uid(event.get(), shape->uid.c_str());
                }
                if (shape->cancelled && !shape->replaces) {
                    cancelled_series.insert(shape->uid);
                    continue;
                }
                auto [first, last] = ical::day_bounds(event.get(), *shape, resolver);
                StoredEvent stored;
                stored.uid = shape->uid;
                if (shape->replaces) {
                    stored.replaces = icaltime_as_ical_string(*shape->replaces);
                } else {
                    masters.insert(shape->uid);
                }
                stored.text = ical_text(event.get());
                stored.first_day = ical::day_text(first);
                if (last) stored.last_day = ical::day_text(*last);
                read.events.push_back(std::move(stored));
                if (!shape->cancelled) uids.insert(shape->uid);
            }
            unknown.insert(resolver.unknown().begin(), resolver.unknown().end());
        }
        // A whole series called off takes its moved occurrences with it.
        std::erase_if(read.events, [&](const StoredEvent& e) { return cancelled_series.contains(e.uid); });
        for (const auto& uid : cancelled_series) uids.erase(uid);
        read.event_count = uids.size();
        read.zones = ical_text(zones.get());
        read.unknown_zones.assign(unknown.begin(), unknown.end());
        return read;
    });
}

}  // namespace remdex
