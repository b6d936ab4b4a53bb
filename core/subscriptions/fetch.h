#pragma once
// Reading a subscribed calendar over HTTP through the process's one client: the address as a
// school's site or a phone shows it (webcal, webcals, http, https, user:password@), conditional
// requests, a size limit, and the failures the user reads.

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace remdex {

class HttpClient;

inline constexpr const char* invalid_address_message = "Adresse d’agenda invalide";
inline constexpr const char* too_big_message = "Agenda trop volumineux";
inline constexpr std::size_t largest_calendar = 10 * 1024 * 1024;

// The addresses to ask, in order: webcal(s) tries https, then http; http and https as given.
// Fails with invalid_address_message for anything else.
std::expected<std::vector<std::string>, std::string> addresses_to_read(std::string_view address);

// The address without its password and its query, for anything that writes it down.
std::string address_for_log(std::string_view address);

struct Fetched {
    bool unchanged = false;  // 304: what we have is current
    std::string body;
    std::optional<std::string> etag, last_modified;
    std::optional<std::string> moved_to;  // a permanent redirect: the address to keep from now on
};

struct FetchFailure {
    std::string message;
    std::optional<std::chrono::seconds> retry_after;
};

// Asks for the calendar with the validators of the last good reading.
std::expected<Fetched, FetchFailure> fetch_calendar(const HttpClient& client, const std::string& address,
                                                    const std::optional<std::string>& etag,
                                                    const std::optional<std::string>& last_modified);

}  // namespace remdex
