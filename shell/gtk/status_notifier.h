#pragma once
// The tray icon as a StatusNotifierItem on the session bus, with its menu exported
// through dbusmenu. Desktops without a tray host simply show nothing until one appears.
// Main thread only.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/platform.h"

namespace remdex::gtk {

inline constexpr const char* tray_item_id = "remdex-tray";
inline constexpr const char* tray_item_path = "/StatusNotifierItem";
inline constexpr const char* tray_menu_path = "/MenuBar";

// The item's pixmap format: per pixel A, R, G, B (32-bit ARGB in network byte order).
std::vector<std::uint8_t> argb32_network_order(const RgbaImage& image);

class StatusNotifier {
public:
    struct Handlers {
        std::function<void()> activate;                 // left click
        std::function<void(const std::string&)> menu;  // menu item id
    };

    static std::expected<std::unique_ptr<StatusNotifier>, std::string> create(Handlers handlers, const RgbaImage& image,
                                                                              const std::string& tooltip,
                                                                              const std::vector<TrayMenuItem>& menu);
    ~StatusNotifier();
    StatusNotifier(const StatusNotifier&) = delete;
    StatusNotifier& operator=(const StatusNotifier&) = delete;

    void set_image(const RgbaImage& image, const std::string& tooltip);
    void set_menu(const std::vector<TrayMenuItem>& menu);

    struct Impl;
    explicit StatusNotifier(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace remdex::gtk
