/*
 * Turns the command line into an Options value, or into an error text for the first problem met.
 * parse_options walks the arguments once from left to right, with parse_listen and parse_count
 * converting the values that hold numbers. Rules that tie several options together wait until the
 * loop is over, so the options can come in any order. A repeated option replaces its earlier
 * value.
 */
#include "server/options.h"

#include <charconv>
#include <string_view>

#include "server/database_url.h"

namespace server {

const char* const kUsage =
    "usage: remdex-server (--data-dir DIR | --database postgresql://...) --listen HOST:PORT\n"
    "                     [--releases DIR] [--public-url URL] [--tls-cert FILE --tls-key FILE] [--threads N]\n"
    "                     [--head-timeout SECONDS] [--body-timeout SECONDS] [--connections-per-address N]\n"
    "       remdex-server (--data-dir DIR | --database postgresql://...) --purge\n";

namespace {

// Host and port are stored only after both have passed, so a failure leaves options unchanged.
std::expected<void, std::string> parse_listen(std::string_view text, Options& options) {
    // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:8080"
    // gives "[::1]" and "8080".
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return std::unexpected("--listen: expected HOST:PORT");
    std::string_view host = text.substr(0, colon);
    // The host is kept without brackets; url_host in main.cpp puts them back when it builds a URL.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string_view port = text.substr(colon + 1);
    int value = -1;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars stops at the first character that does not fit, so the end is compared too: "80a"
    // is refused. Port 0 passes and lets bind choose a free port.
    if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value < 0 || value > 65535)
        return std::unexpected("--listen: bad port");
    options.host = std::string(host);
    options.port = value;
    return {};
}

// A whole number in [low, high], or an error naming the option.
std::expected<int, std::string> parse_count(std::string_view name, const std::string& value, int low, int high) {
    int number = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    // An empty value or one too large for an int sets ec, so the range test decides only on a
    // number that was really read.
    if (ec != std::errc() || end != value.data() + value.size() || number < low || number > high)
        return std::unexpected(std::string(name) + ": expected " + std::to_string(low) + " to " + std::to_string(high));
    return number;
}

}  // namespace

std::expected<Options, std::string> parse_options(int argc, const char* const* argv) {
    Options options;
    bool listen_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        // Handled before the next argument is taken, because this option has no value.
        if (name == "--purge") {
            options.purge_only = true;
            continue;
        }
        // The next argument is taken as the value whatever it looks like, even if it starts with
        // dashes.
        if (i + 1 >= argc) return std::unexpected(std::string(name) + ": missing value");
        const std::string value = argv[++i];
        if (name == "--data-dir") {
            options.data_dir = value;
        } else if (name == "--database") {
            // Never echoed: the address may carry a password.
            if (!is_postgres_url(value)) return std::unexpected("--database: expected a postgresql:// address");
            options.database = value;
        } else if (name == "--listen") {
            if (auto parsed = parse_listen(value, options); !parsed) return std::unexpected(parsed.error());
            // Port 0 is a valid choice, so a flag records that the option was given.
            listen_given = true;
        } else if (name == "--releases") {
            options.releases = value;
        } else if (name == "--public-url") {
            std::string url = value;
            while (!url.empty() && url.back() == '/') url.pop_back();
            if (!url.starts_with("https://") && !url.starts_with("http://"))
                return std::unexpected("--public-url: expected an http:// or https:// address");
            options.public_url = url;
        } else if (name == "--tls-cert") {
            options.tls_cert = value;
        } else if (name == "--tls-key") {
            options.tls_key = value;
        } else if (name == "--threads") {
            auto number = parse_count(name, value, 1, 256);
            if (!number) return std::unexpected(number.error());
            options.threads = *number;
        } else if (name == "--head-timeout" || name == "--body-timeout") {
            auto number = parse_count(name, value, 1, 3600);
            if (!number) return std::unexpected(number.error());
            (name == "--head-timeout" ? options.head_timeout : options.body_timeout) = *number;
        } else if (name == "--connections-per-address") {
            // Zero is allowed because FrontLimits reads it as no cap.
            auto number = parse_count(name, value, 0, 1000000);
            if (!number) return std::unexpected(number.error());
            options.connections_per_address = *number;
        } else if (name == "--clock-file") {
            options.clock_file = value;
        } else {
            return std::unexpected("unknown option " + std::string(name));
        }
    }
    // Together with the next test this demands exactly one of the two stores. An empty value
    // counts as not given.
    if (options.data_dir.empty() && options.database.empty())
        return std::unexpected("--data-dir or --database is required");
    if (!options.data_dir.empty() && !options.database.empty())
        return std::unexpected("--data-dir and --database exclude each other");
    // A purge run ends before anything is bound, so it needs no address.
    if (!listen_given && !options.purge_only) return std::unexpected("--listen is required");
    // Unequal emptiness means just one of the pair was given. run() relies on this when it looks
    // at the certificate alone to choose TLS.
    if (options.tls_cert.empty() != options.tls_key.empty())
        return std::unexpected("--tls-cert and --tls-key go together");
    return options;
}

}  // namespace server
