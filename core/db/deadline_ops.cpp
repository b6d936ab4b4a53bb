#include "core/db/deadline_ops.h"

namespace remdex {

std::expected<std::int64_t, std::string> roll_weekly_forward(Database&, const std::string&) { return 0; }

}  // namespace remdex
