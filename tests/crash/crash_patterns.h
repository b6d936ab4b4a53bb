#pragma once
// The contents the crash child writes and the tests check against: each numbered item has its
// own octets, so a torn or swapped item shows.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/lib/data_url.h"

namespace remdex::crash {

inline std::vector<std::uint8_t> pattern(std::int64_t n, std::size_t size) {
    std::vector<std::uint8_t> octets(size);
    // The multiplier is odd, so numbers that differ modulo 2^32 start from different states; 1
    // gives 2654435762.
    std::uint32_t x = static_cast<std::uint32_t>(n) * 2654435761u + 1;
    for (auto& octet : octets) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        octet = static_cast<std::uint8_t>(x);
    }
    return octets;
}

inline constexpr std::size_t photo_octets = 512 * 1024;
inline constexpr std::size_t document_octets = 1024 * 1024;

inline std::vector<std::uint8_t> photo(std::int64_t n) { return pattern(n, photo_octets); }
// The negated number keeps document n off photo n's sequence: for 1 the state starts at
// 1640531536. Zero would share it.
inline std::vector<std::uint8_t> document(std::int64_t n) { return pattern(-n, document_octets); }
inline std::string photo_title(std::int64_t n) { return "Photo " + std::to_string(n); }
inline std::string document_name(std::int64_t n) { return "doc " + std::to_string(n); }
inline std::string document_url(std::int64_t n) { return encode_data_url("application/pdf", document(n)); }

inline nlohmann::json photo_input(std::int64_t n) {
    // Pairs led by a string make an object, while {7, 0} stays an array; empty braces for the
    // checklist would give null.
    return {{"kind", "autre"},          {"title", photo_title(n)}, {"category", "divers"},
            {"dueDate", "2026-06-01"},  {"reminders", {7, 0}},     {"checklist", nlohmann::json::array()},
            {"photo", encode_data_url("image/png", photo(n))}};
}

// A subscribed calendar's two readings: set "a" of 300 events and set "b" of 400, every UID marked
// with its set, so that a reading half written shows.
inline int calendar_events(char set) { return set == 'a' ? 300 : 400; }
inline std::string calendar_reading(char set) {
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Crash//EN\r\n";
    for (int i = 0; i < calendar_events(set); ++i) {
        const std::string day = std::to_string(10 + i % 18);
        text += "BEGIN:VEVENT\r\nUID:" + std::string(1, set) + "-" + std::to_string(i) +
                "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:202605" + day + "T100000Z\r\nRRULE:FREQ=WEEKLY;COUNT=10\r\nSUMMARY:" +
                std::string(1, set) + " " + std::to_string(i) + " avec un titre assez long pour peser\r\nEND:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

}  // namespace remdex::crash
