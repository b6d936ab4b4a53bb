#include "core/lib/savepoint.h"

namespace remdex {

Savepoint::Savepoint(Database& db) : db_(db), opened_(db.execute_batch("SAVEPOINT remdex_work")) {}

Savepoint::~Savepoint() {
    if (!ok() || done_) return;
    // Undoes everything since the opening and closes it; nothing of it may stay pending.
    (void)db_.execute_batch("ROLLBACK TO remdex_work; RELEASE remdex_work");
}

std::expected<void, std::string> Savepoint::keep() {
    auto released = db_.execute_batch("RELEASE remdex_work");
    if (released) done_ = true;
    return released;
}

}  // namespace remdex
