#pragma once
// The tray icon and its menu. Menus are plain data, rebuilt and set whole.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/config.h"
#include "framework/result.h"

namespace fw {

struct MenuItem {
    enum class Kind { item, check, separator };
    Kind kind = Kind::item;
    std::string id, label;
    bool enabled = true;
    bool checked = false;  // check items only

    static MenuItem separator() { return {Kind::separator, {}, {}, true, false}; }
    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};
using Menu = std::vector<MenuItem>;

enum class MouseButton { left, right, middle };
enum class TrayIconEventKind { click, double_click, enter, move, leave };

struct TrayIconEvent {
    TrayIconEventKind kind = TrayIconEventKind::click;
    MouseButton button = MouseButton::left;
    bool released = true;  // for clicks: the button went up (false: it went down)
};

struct TrayOptions {
    std::string id;
    Icon icon;
    std::string tooltip;
    Menu menu;
    bool menu_on_left_click = true;
    std::function<void(const std::string& item_id)> on_menu;  // UI thread
    std::function<void(const TrayIconEvent&)> on_icon;       // UI thread
};

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    virtual std::string id() const = 0;
    virtual Result<> set_menu(Menu menu) = 0;
    virtual Result<> set_tooltip(const std::string& text) = 0;
    virtual Result<> set_visible(bool visible) = 0;
};

using TrayPtr = std::shared_ptr<TrayIcon>;

}  // namespace fw
