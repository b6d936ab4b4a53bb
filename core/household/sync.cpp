#include "core/household/sync.h"

#include "core/db/settings.h"

namespace remdex {

// Without a chosen folder there is no household and nothing to merge.
std::expected<SyncResult, std::string> sync_household(AppState&, Database&) { return SyncResult{}; }

}  // namespace remdex
