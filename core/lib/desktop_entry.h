#pragma once
// Values of freedesktop desktop entries (the notification identity, the autostart entry):
// the one place that knows their escapes and the quoting of Exec= arguments.

#include <string>
#include <string_view>

namespace remdex {

// A string value: backslash, newline, tab and carriage return written as their escapes.
std::string desktop_entry_value(std::string_view text);

// One argument of an Exec= line: quoted when the rules require it (a space, a quote, a shell
// character, or nothing at all), with `"` `` ` `` `$` `\` escaped inside the quotes, a literal
// percent sign doubled (it would start a field code), then written as a string value.
std::string desktop_exec_argument(std::string_view argument);

}  // namespace remdex
