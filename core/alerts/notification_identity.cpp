#include "core/alerts/notification_identity.h"

namespace remdex {

// The icon and desktop entry land with the notifications work.
std::expected<void, std::string> register_notification_identity(AppState&) { return {}; }

}  // namespace remdex
