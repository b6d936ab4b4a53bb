/*
 * Has libpq parse the address, then walks the resulting options either to print them with the
 * secrets masked or to scrub those secrets from a message. An address libpq cannot parse gives a
 * fixed text instead, since its secrets cannot be located.
 */
#include "server/database_url.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace server {

namespace {

struct ConninfoFree {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
using Conninfo = std::unique_ptr<PQconninfoOption, ConninfoFree>;

Conninfo parse(std::string_view url) {
    char* error = nullptr;
    // The copy supplies the terminating NUL that a string_view does not promise. The result is
    // null when the address cannot be parsed.
    Conninfo options(PQconninfoParse(std::string(url).c_str(), &error));
    // The error quotes the address: never shown.
    if (error) PQfreemem(error);
    return options;
}

// libpq marks the options never to show: "*" secrets (password, sslpassword), "D" debugging ones.
bool is_secret(const PQconninfoOption& option) { return option.dispchar && option.dispchar[0] == '*'; }
bool is_hidden(const PQconninfoOption& option) { return option.dispchar && option.dispchar[0] == 'D'; }

void replace_all(std::string& text, std::string_view secret) {
    // An empty secret would match at every position and the loop would never end.
    if (secret.empty()) return;
    // The search resumes after the three asterisks just written, so a secret of "*" does not match
    // its own replacement.
    for (auto pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos + 3))
        text.replace(pos, secret.size(), "***");
}

}  // namespace

bool is_postgres_url(std::string_view url) {
    return url.starts_with("postgresql://") || url.starts_with("postgres://");
}

bool is_readable_url(std::string_view url) { return parse(url) != nullptr; }

std::string masked_url(std::string_view url) {
    const Conninfo options = parse(url);
    if (!options) return "an address libpq cannot read";
    std::string out;
    // The array ends at an entry with a null keyword; options the address does not set have a null
    // value.
    for (const auto* option = options.get(); option->keyword; ++option) {
        if (!option->val || is_hidden(*option)) continue;
        if (!out.empty()) out += ' ';
        out += option->keyword;
        out += '=';
        out += is_secret(*option) ? "***" : option->val;
    }
    return out.empty() ? "the PG* environment's database" : out;
}

std::string redact_password(std::string message, std::string_view url) {
    if (const Conninfo options = parse(url)) {
        for (const auto* option = options.get(); option->keyword; ++option)
            if (option->val && is_secret(*option)) replace_all(message, option->val);
    } else {
        return "(a message quoting the unreadable --database address)";
    }
    // Parsing the address does not bring in the environment's password, so it is scrubbed
    // separately.
    if (const char* password = std::getenv("PGPASSWORD")) replace_all(message, password);
    return message;
}

}  // namespace server
