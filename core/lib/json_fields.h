#pragma once
// Strict readers for the members of JSON files we accept from outside (backups, household
// files), and the writer of optional members. A reader that meets a missing member or a
// wrong type throws JsonShapeError; each file format catches it at its own boundary and
// answers its own refusal text.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace remdex::json_fields {

struct JsonShapeError {};

template <typename Json>
const Json* member(const Json& object, const char* name) {
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

template <typename Json>
std::string required_text(const Json& object, const char* name) {
    const Json* value = member(object, name);
    if (!value || !value->is_string()) throw JsonShapeError{};
    return value->template get<std::string>();
}

// Absent or null: nothing.
template <typename Json>
std::optional<std::string> optional_text(const Json& object, const char* name) {
    const Json* value = member(object, name);
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_string()) throw JsonShapeError{};
    return value->template get<std::string>();
}

// A JSON integer within the signed 64-bit range; 1.5 and 2^63 are refused.
template <typename Json>
std::int64_t integer(const Json& value) {
    if (value.is_number_unsigned() &&
        value.template get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw JsonShapeError{};
    if (!value.is_number_integer()) throw JsonShapeError{};
    return value.template get<std::int64_t>();
}

template <typename Json>
std::optional<std::int64_t> optional_integer(const Json& object, const char* name) {
    const Json* value = member(object, name);
    if (!value || value->is_null()) return std::nullopt;
    return integer(*value);
}

template <typename Json>
std::optional<double> optional_number(const Json& object, const char* name) {
    const Json* value = member(object, name);
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_number()) throw JsonShapeError{};
    return value->template get<double>();
}

template <typename Json>
const Json& required_array(const Json& object, const char* name) {
    const Json* value = member(object, name);
    if (!value || !value->is_array()) throw JsonShapeError{};
    return *value;
}

// Absent or null: no list (nullptr).
template <typename Json>
const Json* optional_array(const Json& object, const char* name) {
    const Json* value = member(object, name);
    if (!value || value->is_null()) return nullptr;
    if (!value->is_array()) throw JsonShapeError{};
    return value;
}

template <typename T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace remdex::json_fields
