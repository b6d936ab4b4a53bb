#pragma once
// A small libpq wrapper for the PostgreSQL store: connections with their
// statements prepared once, results read in binary form, and a pool shared by
// the request threads. Error texts never contain the address's password.

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "server/store.h"

namespace server {

class PgResult {
public:
    PgResult(PgResult&&) noexcept;
    PgResult& operator=(PgResult&&) noexcept;
    ~PgResult();

    int rows() const;
    // Rows touched by an INSERT, UPDATE or DELETE.
    std::int64_t affected() const;
    // Results of run() come in binary form: text and bytea as their octets, bigint as a number.
    std::string text(int row, int column) const;
    std::int64_t int64(int row, int column) const;

private:
    friend class PgConnection;
    struct Impl;
    explicit PgResult(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// One parameter: text (numbers as decimal text) or binary octets for bytea.
struct PgParam {
    std::string_view value;
    bool binary = false;
};

struct PgStatement {
    const char* name;
    const char* sql;
};

class PgConnection {
public:
    static std::expected<PgConnection, std::string> connect(const std::string& url);

    PgConnection(PgConnection&&) noexcept;
    PgConnection& operator=(PgConnection&&) noexcept;
    ~PgConnection();

    std::expected<void, std::string> prepare(const std::vector<PgStatement>& statements);
    std::expected<PgResult, std::string> run(const char* statement, std::initializer_list<PgParam> params = {});
    // For fixed SQL only, never anything built from input; may hold several
    // statements. Its results come in text form.
    std::expected<PgResult, std::string> exec(const char* sql);
    // The connection is gone (server restarted, network cut): it must not be reused.
    bool broken() const;
    // Rolls back a transaction left open (a body that threw); false when the
    // connection is still not idle and must not be reused.
    bool leave_transaction();

private:
    struct Impl;
    explicit PgConnection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Connections are opened on demand up to `size`, reused, and replaced when broken.
// Errors that mean the database cannot be reached (no connection, none free in
// time, one cut) are marked as such (store.h: is_unavailable).
class PgPool {
public:
    PgPool(std::string url, std::vector<PgStatement> statements, std::size_t size);

    class Lease {
    public:
        Lease(PgPool& pool, std::unique_ptr<PgConnection> connection) : pool_(&pool), connection_(std::move(connection)) {}
        Lease(Lease&&) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        PgConnection& operator*() { return *connection_; }
        PgConnection* operator->() { return connection_.get(); }

    private:
        PgPool* pool_;
        std::unique_ptr<PgConnection> connection_;
    };

    std::expected<Lease, std::string> acquire();

    // Runs `work` on a pooled connection; when it fails because the connection
    // broke, once more on a fresh one. What broke one (a restart of the
    // database, a failover) broke the idle ones too: they are closed as well.
    template <class Work>
    auto with_connection(Work&& work) -> decltype(work(std::declval<PgConnection&>())) {
        for (int attempt = 0;; ++attempt) {
            auto lease = acquire();
            if (!lease) return std::unexpected(lease.error());
            auto result = work(**lease);
            if (result || !(*lease)->broken()) return result;
            if (attempt > 0) return std::unexpected(unavailable(result.error()));
            close_idle();
        }
    }

private:
    void close_idle();
    void give_back(std::unique_ptr<PgConnection> connection);

    std::string url_;
    std::vector<PgStatement> statements_;
    std::size_t size_;
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<PgConnection>> idle_;
    std::size_t open_ = 0;
};

}  // namespace server
