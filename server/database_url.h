#pragma once
// The --database address. It may carry a password, so it is never printed as
// given: what it says is read the way libpq reads it, and the passwords found
// there (and in PGPASSWORD) are kept out of every text.

#include <string>
#include <string_view>

namespace server {

// postgresql://… or postgres://… ("postgresql://" alone: everything from the PG* environment).
bool is_postgres_url(std::string_view url);

// False when libpq cannot read the address; its own complaint would quote it.
bool is_readable_url(std::string_view url);

// What the address names, as libpq reads it, its secrets as "***"
// ("host=db.example port=5432 dbname=remdex user=remdex password=***").
std::string masked_url(std::string_view url);

// `message` with every password of the address, and PGPASSWORD's, replaced by "***".
std::string redact_password(std::string message, std::string_view url);

}  // namespace server
