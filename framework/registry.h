#pragma once
// The windows and tray icons a platform holds, found by their label or id. Filled and emptied on the UI thread,
// looked up from any thread; the lock is never held while calling out.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "framework/tray.h"
#include "framework/window.h"

namespace fw {

// What a platform answers when a label or id is already in use, the same on every backend.
std::string window_label_taken(std::string_view label);
std::string tray_id_taken(std::string_view id);

template <class Item>
class Registry {
public:
    using Key = std::string (Item::*)() const;
    explicit Registry(Key key) : key_(key) {}

    std::shared_ptr<Item> find(std::string_view name) const {
        std::lock_guard lock(lock_);
        auto found = std::find_if(items_.begin(), items_.end(), [&](const auto& item) { return named(*item, name); });
        return found == items_.end() ? nullptr : *found;
    }

    // In the order they were added.
    std::vector<std::shared_ptr<Item>> all() const {
        std::lock_guard lock(lock_);
        return items_;
    }

    // False, and nothing added, when the name is taken.
    bool add(std::shared_ptr<Item> item) {
        std::lock_guard lock(lock_);
        const auto name = ((*item).*key_)();
        if (std::any_of(items_.begin(), items_.end(), [&](const auto& held) { return named(*held, name); }))
            return false;
        items_.push_back(std::move(item));
        return true;
    }

    void remove(const Item* item) {
        std::lock_guard lock(lock_);
        std::erase_if(items_, [item](const auto& held) { return held.get() == item; });
    }

private:
    bool named(const Item& item, std::string_view name) const { return (item.*key_)() == name; }

    mutable std::mutex lock_;
    std::vector<std::shared_ptr<Item>> items_;
    Key key_;
};

using WindowRegistry = Registry<Window>;
using TrayRegistry = Registry<TrayIcon>;

}  // namespace fw
