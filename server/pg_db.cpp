/*
 * Runs PostgreSQL commands through libpq and shares a limited number of connections between
 * threads. PgPool::acquire hands out a Lease on an idle connection or on a new one, whose
 * statements are prepared first. Commands go through run or exec, and both pass libpq's answer to
 * check, which turns it into a PgResult or an error text. Destroying the Lease gives the
 * connection back, to be kept or dropped. One mutex guards idle_ and open_, where open_ counts
 * connections that are idle, leased or still being opened.
 */
#include "server/pg_db.h"

#include <libpq-fe.h>

#include <chrono>
#include <cstring>

#include "server/database_url.h"

namespace server {

namespace {

// Seconds (libpq's least is 2) and milliseconds.
constexpr const char* kConnectTimeout = "5";
constexpr const char* kUnacknowledgedTimeout = "10000";
// A request waits this long for a connection another one holds.
constexpr auto kAcquireWait = std::chrono::seconds(5);

// Messages from libpq end with a newline, which would break a sentence they are quoted in. A null
// or blank message becomes a fixed text, so an error is never empty.
std::string trimmed(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text.empty() ? "PostgreSQL error" : text;
}

}  // namespace

// Owns the libpq result. PQclear accepts null, so an Impl without a result can be destroyed too.
struct PgResult::Impl {
    PGresult* result = nullptr;
    ~Impl() { PQclear(result); }
};

PgResult::PgResult(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defined here because unique_ptr needs the complete Impl, which
// the header only declares. A moved-from PgResult holds no Impl: it may only be assigned to or
// destroyed.
PgResult::PgResult(PgResult&&) noexcept = default;
PgResult& PgResult::operator=(PgResult&&) noexcept = default;
PgResult::~PgResult() = default;

int PgResult::rows() const { return PQntuples(impl_->result); }

// libpq gives the count as decimal text, and an empty text for commands that have none, such as
// BEGIN; those count as 0.
std::int64_t PgResult::affected() const {
    const char* count = PQcmdTuples(impl_->result);
    return count && *count ? std::stoll(count) : 0;
}

// Takes the length from libpq instead of looking for a NUL, so a bytea value containing zero
// octets arrives whole. An SQL NULL reads as an empty string.
std::string PgResult::text(int row, int column) const {
    return std::string(PQgetvalue(impl_->result, row, column),
                       static_cast<std::size_t>(PQgetlength(impl_->result, row, column)));
}

std::int64_t PgResult::int64(int row, int column) const {
    // bigint in binary form: eight octets, most significant first.
    const auto* bytes = reinterpret_cast<const unsigned char*>(PQgetvalue(impl_->result, row, column));
    const int length = PQgetlength(impl_->result, row, column);
    std::uint64_t value = 0;
    for (int i = 0; i < length; ++i) value = (value << 8) | bytes[i];
    // A four-octet integer needs its sign restored: FF FF FF FE adds up to 4294967294, and the
    // cast gives -2. Only binary results may be read this way; the text "2" from exec would give
    // 50, the code of that character.
    if (length == 4) return static_cast<std::int32_t>(value);
    return static_cast<std::int64_t>(value);
}

// Keeps the address after connecting so that redact_password can remove its password from later
// error texts.
struct PgConnection::Impl {
    PGconn* conn = nullptr;
    std::string url;
    ~Impl() { PQfinish(conn); }

    std::string error() const { return redact_password(trimmed(PQerrorMessage(conn)), url); }

    // Takes ownership of the result before looking at it, so it is freed on every path. A null
    // result counts as a fatal error. Commands without rows end in COMMAND_OK and queries in
    // TUPLES_OK; any other status is an error.
    std::expected<PgResult, std::string> check(PGresult* raw) const {
        auto result = std::make_unique<PgResult::Impl>();
        result->result = raw;
        const auto status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const char* message = raw ? PQresultErrorMessage(raw) : nullptr;
            return std::unexpected(redact_password(trimmed(message && *message ? message : PQerrorMessage(conn)), url));
        }
        return PgResult(std::move(result));
    }
};

PgConnection::PgConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PgConnection::PgConnection(PgConnection&&) noexcept = default;
PgConnection& PgConnection::operator=(PgConnection&&) noexcept = default;
PgConnection::~PgConnection() = default;

std::expected<PgConnection, std::string> PgConnection::connect(const std::string& url) {
    // libpq's complaint about an address it cannot read quotes the address.
    if (!is_readable_url(url)) return std::unexpected("cannot connect: libpq cannot read the --database address");
    auto impl = std::make_unique<Impl>();
    impl->url = url;
    // The address may leave out anything; libpq then takes it from the PG* environment.
    // Before it, bounds it may change: a connection attempt that gets no answer
    // gives up, and so does a connection whose data goes unacknowledged.
    const char* keywords[] = {"connect_timeout", "tcp_user_timeout", "dbname", "fallback_application_name", nullptr};
    // Each value belongs to the keyword at the same position, and both lists end with null. The
    // fallback name applies only when neither the address nor the environment sets an application
    // name.
    const char* values[] = {kConnectTimeout, kUnacknowledgedTimeout, url.c_str(), "remdex-server", nullptr};
    impl->conn = PQconnectdbParams(keywords, values, /*expand_dbname=*/1);
    // Null means only that libpq could not allocate the object. A refused or failed connection
    // still returns one, which carries the error text and is freed by Impl.
    if (!impl->conn) return std::unexpected("PostgreSQL: out of memory");
    if (PQstatus(impl->conn) != CONNECTION_OK)
        return std::unexpected(unavailable("cannot connect to " + masked_url(url) + ": " + impl->error()));
    // Notices ("already exists, skipping") are not worth a line on standard error.
    PQsetNoticeProcessor(impl->conn, [](void*, const char*) {}, nullptr);
    PgConnection connection(std::move(impl));
    return connection;
}

// No parameter types are given, so the server infers them from the SQL; this is why numbers can be
// sent as decimal text. Prepared statements belong to one connection, so each new one needs this
// call before run.
std::expected<void, std::string> PgConnection::prepare(const std::vector<PgStatement>& statements) {
    for (const auto& statement : statements) {
        auto prepared = impl_->check(PQprepare(impl_->conn, statement.name, statement.sql, 0, nullptr));
        if (!prepared) return std::unexpected(std::string(statement.name) + ": " + prepared.error());
    }
    return {};
}

std::expected<PgResult, std::string> PgConnection::run(const char* statement, std::initializer_list<PgParam> params) {
    // libpq reads text parameters up to their NUL: give each one its own string.
    std::vector<std::string> texts;
    // Without this reserve, a growing vector would move its strings, and pointers already stored
    // in values could dangle.
    texts.reserve(params.size());
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const auto& param : params) {
        if (param.binary) {
            // Points straight into the caller's octets, which must stay valid until run returns.
            // libpq uses the length for binary parameters and ignores it for text ones.
            values.push_back(param.value.data());
        } else {
            texts.emplace_back(param.value);
            values.push_back(texts.back().c_str());
        }
        lengths.push_back(static_cast<int>(param.value.size()));
        formats.push_back(param.binary ? 1 : 0);
    }
    return impl_->check(PQexecPrepared(impl_->conn, statement, static_cast<int>(values.size()), values.data(),
                                       lengths.data(), formats.data(), /*resultFormat=*/1));
}

// When the text holds several statements, the result returned is that of the last one executed.
std::expected<PgResult, std::string> PgConnection::exec(const char* sql) {
    return impl_->check(PQexec(impl_->conn, sql));
}

bool PgConnection::broken() const { return PQstatus(impl_->conn) != CONNECTION_OK; }

bool PgConnection::leave_transaction() {
    const auto status = PQtransactionStatus(impl_->conn);
    if (status == PQTRANS_IDLE) return true;
    // Any other state means a command still in progress or a lost connection, where a ROLLBACK
    // cannot be counted on.
    if (status != PQTRANS_INTRANS && status != PQTRANS_INERROR) return false;
    (void)exec("ROLLBACK");
    // The state after the ROLLBACK decides, so its own result can be ignored.
    return PQtransactionStatus(impl_->conn) == PQTRANS_IDLE;
}

PgPool::PgPool(std::string url, std::vector<PgStatement> statements, std::size_t size)
    : url_(std::move(url)), statements_(std::move(statements)), size_(size) {}

// A moved-from Lease holds no connection, so each connection goes back once. The pool must outlive
// its leases.
PgPool::Lease::~Lease() {
    if (connection_) pool_->give_back(std::move(connection_));
}

std::expected<PgPool::Lease, std::string> PgPool::acquire() {
    {
        std::unique_lock lock(mutex_);
        // Waits for an idle connection or for room to open one. With size_ 8 and all 8 leased, a
        // caller waits up to 5 seconds for one to come back, then gets an error marked
        // unavailable.
        if (!available_.wait_for(lock, kAcquireWait, [&] { return !idle_.empty() || open_ < size_; }))
            return std::unexpected(unavailable("every database connection stayed busy"));
        if (!idle_.empty()) {
            // An idle connection is not tested here. One that broke while idle fails at its first
            // use, and with_connection then tries again.
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(connection));
        }
        // Reserves the place before the lock is released; otherwise two threads could both take
        // the last one and exceed size_.
        ++open_;
    }
    // Connecting takes a round trip or more: not under the lock.
    auto fresh = PgConnection::connect(url_);
    std::expected<void, std::string> prepared;
    if (fresh) prepared = fresh->prepare(statements_);
    if (!fresh || !prepared) {
        std::lock_guard lock(mutex_);
        // Returns the reserved place. Without this, each failed attempt would use one up for good,
        // until every caller timed out.
        --open_;
        available_.notify_one();
        return std::unexpected(fresh ? prepared.error() : fresh.error());
    }
    return Lease(*this, std::make_unique<PgConnection>(std::move(*fresh)));
}

// The connections are destroyed when the function ends, after the lock is released, so closing
// them does not hold up other threads. Leased ones are not touched.
void PgPool::close_idle() {
    std::vector<std::unique_ptr<PgConnection>> closing;
    {
        std::lock_guard lock(mutex_);
        closing.swap(idle_);
        open_ -= closing.size();
        available_.notify_all();
    }
}

void PgPool::give_back(std::unique_ptr<PgConnection> connection) {
    // A transaction left open would hold its locks, and the next request's COMMIT would commit it.
    const bool reusable = !connection->broken() && connection->leave_transaction();
    // Taken only after the checks above, because a ROLLBACK is a round trip to the server.
    std::lock_guard lock(mutex_);
    if (!reusable)
        --open_;
    else
        idle_.push_back(std::move(connection));
    // Needed in both cases: a waiting thread can use the returned connection or the place a
    // dropped one leaves.
    available_.notify_one();
}

}  // namespace server
