#pragma once
// The one strict reader of JSON members for everything we accept from outside: the page's
// command arguments, backups, household files, update manifests. A reader that meets a missing
// member or a wrong type throws JsonShapeError, which says which member and what was expected;
// each format catches it at its own boundary and answers in its own words.

#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace remdex::json_fields {

// What a member should have been.
enum class Expected { text, integer, number, boolean, list, integers, object };

class JsonShapeError : public std::exception {
public:
    // A shape fault no single member explains (a wrong format marker, say).
    JsonShapeError() : JsonShapeError("", Expected::object, false) {}
    JsonShapeError(std::string member, Expected expected, bool missing, bool nullable = false)
        : member_(std::move(member)), expected_(expected), missing_(missing), nullable_(nullable),
          what_((missing_ ? "missing member `" : "wrong type of member `") + member_ + "`") {}

    const std::string& member() const { return member_; }
    Expected expected() const { return expected_; }
    bool missing() const { return missing_; }
    bool nullable() const { return nullable_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string member_;
    Expected expected_;
    bool missing_;
    bool nullable_;
    std::string what_;
};

// The fault in French, as the command layer reports it: "`kind` manquant",
// "`dueTime` doit être un texte ou null", "`reminders` doit être une liste d’entiers".
std::string french_description(const JsonShapeError& fault);

template <typename Json>
const Json* member(const Json& object, const char* name) {
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

template <typename Json>
std::string required_text(const Json& object, const char* name) {
    const Json* value = member(object, name);
    if (!value) throw JsonShapeError(name, Expected::text, true);
    if (!value->is_string()) throw JsonShapeError(name, Expected::text, false);
    return value->template get<std::string>();
}

// Absent or null: nothing.
template <typename Json>
std::optional<std::string> optional_text(const Json& object, const char* name) {
    const Json* value = member(object, name);
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_string()) throw JsonShapeError(name, Expected::text, false, true);
    return value->template get<std::string>();
}

// Whether a value is a JSON integer within the signed 64-bit range (1.5 and 2^63 are not).
template <typename Json>
bool is_int64(const Json& value) {
    if (!value.is_number_integer()) return false;
    return !value.is_number_unsigned() ||
           value.template get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

// A JSON integer within the signed 64-bit range; `name` says which member it is.
template <typename Json>
std::int64_t integer(const Json& value, const char* name = "") {
    if (!is_int64(value)) throw JsonShapeError(name, Expected::integer, false);
    return value.template get<std::int64_t>();
}

template <typename Json>
std::optional<std::int64_t> optional_integer(const Json& object, const char* name) {
    const Json* value = member(object, name);
    if (!value || value->is_null()) return std::nullopt;
    if (!is_int64(*value)) throw JsonShapeError(name, Expected::integer, false, true);
    return value->template get<std::int64_t>();
}

template <typename Json>
std::optional<double> optional_number(const Json& object, const char* name) {
    const Json* value = member(object, name);
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_number()) throw JsonShapeError(name, Expected::number, false, true);
    return value->template get<double>();
}

// Absent or null: false.
template <typename Json>
bool optional_flag(const Json& object, const char* name) {
    const Json* value = member(object, name);
    if (!value || value->is_null()) return false;
    if (!value->is_boolean()) throw JsonShapeError(name, Expected::boolean, false, true);
    return value->template get<bool>();
}

template <typename Json>
const Json& required_array(const Json& object, const char* name) {
    const Json* value = member(object, name);
    if (!value) throw JsonShapeError(name, Expected::list, true);
    if (!value->is_array()) throw JsonShapeError(name, Expected::list, false);
    return *value;
}

// Absent or null: no list (nullptr).
template <typename Json>
const Json* optional_array(const Json& object, const char* name) {
    const Json* value = member(object, name);
    if (!value || value->is_null()) return nullptr;
    if (!value->is_array()) throw JsonShapeError(name, Expected::list, false, true);
    return value;
}

// A required list of integers, each within the signed 64-bit range.
template <typename Json>
std::vector<std::int64_t> required_integers(const Json& object, const char* name) {
    const Json* value = member(object, name);
    if (!value) throw JsonShapeError(name, Expected::integers, true);
    if (!value->is_array()) throw JsonShapeError(name, Expected::integers, false);
    std::vector<std::int64_t> result;
    result.reserve(value->size());
    for (const auto& item : *value) {
        if (!is_int64(item)) throw JsonShapeError(name, Expected::integers, false);
        result.push_back(item.template get<std::int64_t>());
    }
    return result;
}

// A required object member.
template <typename Json>
const Json& required_object(const Json& object, const char* name) {
    const Json* value = member(object, name);
    if (!value) throw JsonShapeError(name, Expected::object, true);
    if (!value->is_object()) throw JsonShapeError(name, Expected::object, false);
    return *value;
}

template <typename T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace remdex::json_fields
