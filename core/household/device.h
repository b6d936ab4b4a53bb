#pragma once
// Who this computer is in a household: a stable id derived from its machine key, never the key.

#include <string>
#include <string_view>

namespace remdex {

// SHA-256 of the octets, as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view octets);

// First 6 octets of SHA-256(app id + ".foyer:" + machine key), as 12 lowercase hex digits.
std::string device_id(std::string_view app_id, std::string_view machine_key);

// "remdex-{device id}.json"
std::string member_file_name(std::string_view device_id);

}  // namespace remdex
