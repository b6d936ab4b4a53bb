#pragma once
// The --database address. It may carry a password, so it is never printed as
// given: errors go through redact_password first.

#include <string>
#include <string_view>

namespace server {

// postgresql://… or postgres://… ("postgresql://" alone: everything from the PG* environment).
bool is_postgres_url(std::string_view url);

// The address with its password, if any, replaced by "***" (user:***@host, password=***).
std::string masked_url(std::string_view url);

// `message` with every appearance of the address's password (as written and
// percent-decoded) replaced by "***".
std::string redact_password(std::string message, std::string_view url);

}  // namespace server
