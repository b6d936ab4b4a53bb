/*
 * Stands in for a desktop by keeping what callers ask of it in plain members and answering from
 * values set beforehand. Shell calls write the records, the script_ and set_ methods prepare
 * answers and failures, and the getters and recorded() hand back copies. One non-recursive mutex
 * guards this changing state, so no method may call another locking method while it holds the
 * lock. The two folder roots are fixed at construction and are read without it.
 */
#include "shell/headless/headless_platform.h"

#include <sodium.h>

namespace remdex {
namespace {

// The length given by sodium counts the padding and a final zero: 3 octets need 4 characters plus
// the zero, so 5 are allocated and the last is cut off. Empty input returns before sodium is
// called.
std::string base64(const std::vector<std::uint8_t>& octets) {
    if (octets.empty()) return "";
    std::string out(sodium_base64_encoded_len(octets.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), octets.data(), octets.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

nlohmann::ordered_json image_json(const RgbaImage& image) {
    return {{"width", image.width}, {"height", image.height}, {"rgba", base64(image.pixels)}};
}

}  // namespace

// The parameter root has been moved from by the time app_data_ is set, so the fallback reads the
// member root_. That works because root_ is declared before app_data_ in the class, and members
// are initialised in declaration order.
HeadlessPlatform::HeadlessPlatform(std::filesystem::path root, std::filesystem::path app_data)
    : root_(std::move(root)), app_data_(app_data.empty() ? root_ : std::move(app_data)) {
    // Only the Base64 helpers are used; they work without initialisation, so a failure is harmless.
    if (sodium_init() < 0) return;
}

void HeadlessPlatform::show_main_window() {
    std::lock_guard lock(mutex_);
    window_visible_ = true;
    // Counts calls, not changes: showing a window that is already visible still adds one.
    ++window_shows_;
}

void HeadlessPlatform::hide_main_window() {
    std::lock_guard lock(mutex_);
    window_visible_ = false;
}

std::expected<void, std::string> HeadlessPlatform::create_tray(const RgbaImage& image, const std::string& tooltip,
                                                               const std::vector<TrayMenuItem>& menu) {
    std::lock_guard lock(mutex_);
    // A scripted failure returns before anything is stored, so the image, tooltip and menu of an
    // earlier successful call stay as they were.
    if (tray_failure_) return std::unexpected(*tray_failure_);
    tray_created_ = true;
    tray_image_ = image;
    tray_tooltip_ = tooltip;
    tray_menu_ = menu;
    return {};
}

void HeadlessPlatform::set_tray_image(const RgbaImage& image, const std::string& tooltip) {
    std::lock_guard lock(mutex_);
    tray_image_ = image;
    tray_tooltip_ = tooltip;
}

void HeadlessPlatform::set_tray_menu(const std::vector<TrayMenuItem>& menu) {
    std::lock_guard lock(mutex_);
    tray_menu_ = menu;
}

// The count is stored even without an image, but recorded() reports it only when there is one.
void HeadlessPlatform::set_badge(const std::optional<RgbaImage>& badge, std::int64_t count) {
    std::lock_guard lock(mutex_);
    badge_ = badge;
    badge_count_ = count;
}

void HeadlessPlatform::show_notification(const std::string& title, const std::string& body,
                                         const NotificationActions& actions) {
    std::lock_guard lock(mutex_);
    notifications_.push_back({title, body, actions});
}

// The failure is tested first, so opened_ lists only requests that succeeded. A scripted failure
// stays in force for later calls until it is replaced by nullopt.
std::expected<void, std::string> HeadlessPlatform::open_with_default_handler(const std::string& path_or_url) {
    std::lock_guard lock(mutex_);
    if (default_handler_failure_) return std::unexpected(*default_handler_failure_);
    opened_.push_back(path_or_url);
    return {};
}

// Answers are used up in the order they were scripted. An entry may itself be nullopt, which is a
// cancelled dialog that still takes its turn; an empty queue also counts as cancelled.
std::optional<std::filesystem::path> HeadlessPlatform::choose_folder(const std::string&) {
    std::lock_guard lock(mutex_);
    if (folder_answers_.empty()) return std::nullopt;
    auto answer = folder_answers_.front();
    folder_answers_.pop_front();
    return answer;
}

std::optional<std::filesystem::path> HeadlessPlatform::choose_file(const std::string&, const std::vector<std::string>&) {
    std::lock_guard lock(mutex_);
    if (file_answers_.empty()) return std::nullopt;
    auto answer = file_answers_.front();
    file_answers_.pop_front();
    return answer;
}

std::expected<void, std::string> HeadlessPlatform::open_notification_settings() {
    std::lock_guard lock(mutex_);
    if (default_handler_failure_) return std::unexpected(*default_handler_failure_);
    opened_.push_back("notification-settings");
    return {};
}

std::expected<bool, std::string> HeadlessPlatform::autostart_is_enabled() {
    std::lock_guard lock(mutex_);
    return autostart_;
}

std::expected<void, std::string> HeadlessPlatform::autostart_enable() {
    std::lock_guard lock(mutex_);
    autostart_ = true;
    return {};
}

std::expected<void, std::string> HeadlessPlatform::autostart_disable() {
    std::lock_guard lock(mutex_);
    autostart_ = false;
    return {};
}

// The folder methods only compute paths and create nothing. They need no lock because root_ and
// app_data_ do not change after construction.
std::filesystem::path HeadlessPlatform::app_data_folder() { return app_data_; }
std::optional<std::filesystem::path> HeadlessPlatform::downloads_folder() { return root_ / "home" / "Downloads"; }
std::optional<std::filesystem::path> HeadlessPlatform::documents_folder() { return root_ / "home" / "Documents"; }
std::filesystem::path HeadlessPlatform::home_folder() { return root_ / "home"; }
std::filesystem::path HeadlessPlatform::temp_folder() { return root_ / "tmp"; }
std::filesystem::path HeadlessPlatform::desktop_entries_folder() { return app_data_ / "applications"; }

std::string HeadlessPlatform::device_name() {
    std::lock_guard lock(mutex_);
    return device_name_;
}

std::string HeadlessPlatform::machine_key() {
    std::lock_guard lock(mutex_);
    return machine_key_;
}

std::expected<void, std::string> HeadlessPlatform::start_detached(const std::string& command_line) {
    std::lock_guard lock(mutex_);
    started_.push_back(command_line);
    return {};
}

std::expected<void, std::string> HeadlessPlatform::install_system_package(const std::filesystem::path& package) {
    std::lock_guard lock(mutex_);
    // Recorded before the failure is looked at, unlike the default handler: a refused installation
    // still appears in installed_packages().
    packages_.push_back(package);
    if (package_failure_) return std::unexpected(*package_failure_);
    return {};
}

// The event is stored and the listener copied under the lock, but the listener runs after the lock
// is released. It can therefore call events() or recorded(), which would block forever if the
// mutex were still held. With several emitting threads, listeners may run in another order than
// the stored one.
void HeadlessPlatform::emit_event(const std::string& name, const nlohmann::ordered_json& payload) {
    std::function<void(const Event&)> listener;
    Event event{name, payload};
    {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        listener = listener_;
    }
    if (listener) listener(event);
}

// Only notes the code and returns, so the caller goes on running; a later call replaces the code.
void HeadlessPlatform::exit_process(int code) {
    std::lock_guard lock(mutex_);
    exit_code_ = code;
}

void HeadlessPlatform::script_folder_choice(std::optional<std::filesystem::path> answer) {
    std::lock_guard lock(mutex_);
    folder_answers_.push_back(std::move(answer));
}

void HeadlessPlatform::script_file_choice(std::optional<std::filesystem::path> answer) {
    std::lock_guard lock(mutex_);
    file_answers_.push_back(std::move(answer));
}

void HeadlessPlatform::script_default_handler_failure(std::optional<std::string> failure) {
    std::lock_guard lock(mutex_);
    default_handler_failure_ = std::move(failure);
}

void HeadlessPlatform::set_identity(std::string device_name, std::string machine_key) {
    std::lock_guard lock(mutex_);
    device_name_ = std::move(device_name);
    machine_key_ = std::move(machine_key);
}

void HeadlessPlatform::set_tray_failure(std::optional<std::string> failure) {
    std::lock_guard lock(mutex_);
    tray_failure_ = std::move(failure);
}

void HeadlessPlatform::script_package_failure(std::optional<std::string> failure) {
    std::lock_guard lock(mutex_);
    package_failure_ = std::move(failure);
}

void HeadlessPlatform::on_event(std::function<void(const Event&)> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

// Returns a copy made under the lock, as the other list getters do, so a test can walk it while
// other threads add entries.
std::vector<HeadlessPlatform::Notification> HeadlessPlatform::notifications() const {
    std::lock_guard lock(mutex_);
    return notifications_;
}

std::vector<HeadlessPlatform::Event> HeadlessPlatform::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> HeadlessPlatform::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

std::vector<std::string> HeadlessPlatform::started_commands() const {
    std::lock_guard lock(mutex_);
    return started_;
}

std::optional<bool> HeadlessPlatform::window_visible() const {
    std::lock_guard lock(mutex_);
    return window_visible_;
}

std::optional<int> HeadlessPlatform::exit_code() const {
    std::lock_guard lock(mutex_);
    return exit_code_;
}

std::vector<std::filesystem::path> HeadlessPlatform::installed_packages() const {
    std::lock_guard lock(mutex_);
    return packages_;
}

bool HeadlessPlatform::autostart_enabled() const {
    std::lock_guard lock(mutex_);
    return autostart_;
}

// Holds the lock for the whole build, so all sections describe the same moment. It reads the
// members directly because the public getters would try to take the same mutex again.
nlohmann::ordered_json HeadlessPlatform::recorded() const {
    std::lock_guard lock(mutex_);
    nlohmann::ordered_json j;
    j["notifications"] = nlohmann::ordered_json::array();
    for (const auto& n : notifications_) {
        nlohmann::ordered_json note{{"title", n.title}, {"body", n.body}};
        // Only notifications that carry actions say so, so that the others read as before.
        if (!n.actions.buttons.empty() || !n.actions.default_key.empty()) {
            nlohmann::ordered_json buttons = nlohmann::ordered_json::array();
            for (const auto& b : n.actions.buttons) buttons.push_back({{"key", b.key}, {"label", b.label}});
            note["actions"] = std::move(buttons);
            note["defaultAction"] = n.actions.default_key;
        }
        j["notifications"].push_back(std::move(note));
    }
    nlohmann::ordered_json menu = nlohmann::ordered_json::array();
    for (const auto& item : tray_menu_) menu.push_back({{"id", item.id}, {"label", item.label}});
    j["tray"] = {{"created", tray_created_},
                 {"image", image_json(tray_image_)},
                 {"tooltip", tray_tooltip_},
                 {"menu", std::move(menu)}};
    // No badge gives null rather than a count of 0, so a reader can tell a removed badge from a
    // numbered one.
    j["badge"] = badge_ ? nlohmann::ordered_json{{"count", badge_count_}, {"image", image_json(*badge_)}}
                        : nlohmann::ordered_json(nullptr);
    j["opened"] = opened_;
    j["started"] = started_;
    nlohmann::ordered_json packages = nlohmann::ordered_json::array();
    for (const auto& p : packages_) packages.push_back(p.string());
    j["packages"] = std::move(packages);
    // Visibility is null until the window is first shown or hidden, which differs from false, a
    // window that was hidden.
    j["window"] = {{"visible", window_visible_ ? nlohmann::ordered_json(*window_visible_) : nullptr},
                   {"shows", window_shows_}};
    j["autostart"] = autostart_;
    j["exitCode"] = exit_code_ ? nlohmann::ordered_json(*exit_code_) : nullptr;
    nlohmann::ordered_json events = nlohmann::ordered_json::array();
    for (const auto& e : events_) events.push_back({{"name", e.name}, {"payload", e.payload}});
    j["events"] = std::move(events);
    return j;
}

}  // namespace remdex
