#pragma once
// Command line of remdex-server.

#include <expected>
#include <filesystem>
#include <string>

namespace server {

struct Options {
    std::filesystem::path data_dir;  // the SQLite store's folder
    std::string database;            // postgresql://…; empty: SQLite in data_dir. Holds a password maybe: never print it.
    std::string host;
    int port = 0;  // 0: any free port
    std::filesystem::path releases;
    std::string public_url;  // empty: derived from the listening address
    std::string tls_cert;
    std::string tls_key;
    std::string clock_file;  // tests only: Unix seconds to use as "now"
    bool purge_only = false; // delete what has expired, print the counts, exit
    int threads = 8;         // request threads; with PostgreSQL, also the most connections opened
    int head_timeout = 10;   // seconds from a request's first octet to the end of its head
    int body_timeout = 60;   // seconds from the end of a request's head to the end of its body
    int connections_per_address = 32;  // open connections from one address; 0: no cap
};

std::expected<Options, std::string> parse_options(int argc, const char* const* argv);

extern const char* const kUsage;

}  // namespace server
