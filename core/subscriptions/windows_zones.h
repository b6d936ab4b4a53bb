#pragma once
// The zone names Windows programs write (Outlook, Exchange) and the IANA zones they stand for,
// from the table kept as data beside this file.

#include <optional>
#include <string>
#include <string_view>

namespace remdex {

// The IANA id for a Windows zone name ("Romance Standard Time" gives "Europe/Paris"); the name
// is compared without regard to case. Nothing for a name the table does not hold.
std::optional<std::string> iana_zone_for_windows(std::string_view windows_name);

}  // namespace remdex
