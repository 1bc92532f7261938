// The page's context menu, by the same rule as on Linux (framework/desktop/context_menu.h): the engine builds it,
// the items of a browser go (back, forward, reload, save the page, print, inspect, ...) unless the developer tools
// are on, the separators left over go with them, and an empty menu is not shown at all.
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/desktop/context_menu.h"
#include "framework/win32/webview/wv2_engine.h"
#include "framework/win32/webview/wv2_webview.h"

namespace fw::wv2 {

namespace {

// The engine names its items; a name it adds later is kept, as the page may need it.
MenuAction action_named(std::string_view name) {
    struct Entry {
        std::string_view name;
        MenuAction action;
    };
    static constexpr Entry table[] = {
        {"back", MenuAction::navigation},
        {"forward", MenuAction::navigation},
        {"reload", MenuAction::reload},
        {"saveAs", MenuAction::save_page},
        {"saveFrameAs", MenuAction::save_page},
        {"print", MenuAction::print},
        {"inspectElement", MenuAction::inspect},
        {"createQrCode", MenuAction::browser_page},
        {"webCapture", MenuAction::browser_page},
        {"share", MenuAction::browser_page},
        {"openLinkInNewWindow", MenuAction::link},
        {"saveLinkAs", MenuAction::link},
        {"copyLinkLocation", MenuAction::link},
        {"copyLinkToHighlight", MenuAction::link},
        {"saveImageAs", MenuAction::image},
        {"copyImage", MenuAction::image},
        {"copyImageLocation", MenuAction::image},
        {"saveMediaAs", MenuAction::media},
        {"copyVideoFrame", MenuAction::media},
        {"loop", MenuAction::media},
        {"showAllControls", MenuAction::media},
        {"pictureInPicture", MenuAction::media},
        {"spellCheck", MenuAction::spelling},  // the guesses, and the spell checker's own items
        {"undo", MenuAction::editing},
        {"redo", MenuAction::editing},
        {"cut", MenuAction::editing},
        {"copy", MenuAction::editing},
        {"paste", MenuAction::editing},
        {"pasteAndMatchStyle", MenuAction::editing},
        {"selectAll", MenuAction::editing},
        {"emoji", MenuAction::editing},
        {"writingDirection", MenuAction::editing},
    };
    for (const auto& entry : table)
        if (entry.name == name) return entry.action;
    return MenuAction::other;
}

Result<MenuAction> action_of(ICoreWebView2ContextMenuItem* item) {
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
    if (auto got = check(item->get_Kind(&kind), "Kind"); !got) return std::unexpected(got.error());
    if (kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR) return MenuAction::separator;
    auto name = read_string([&](LPWSTR* out) { return item->get_Name(out); }, "Name");
    if (!name) return std::unexpected(name.error());
    return action_named(*name);
}

// Removes what does not stay; false when nothing is left.
Result<bool> tidy(ICoreWebView2ContextMenuItemCollection* items, bool developer_tools) {
    UINT32 count = 0;
    if (auto got = check(items->get_Count(&count), "Count"); !got) return std::unexpected(got.error());
    std::vector<MenuAction> actions;
    for (UINT32 i = 0; i < count; ++i) {
        ComPtr<ICoreWebView2ContextMenuItem> item;
        if (auto got = check(items->GetValueAtIndex(i, &item), "GetValueAtIndex"); !got)
            return std::unexpected(got.error());
        if (!item) return fail("GetValueAtIndex: no item");
        auto action = action_of(item.Get());
        if (!action) return std::unexpected(action.error());
        actions.push_back(*action);
    }
    auto kept = tidy_menu(actions, developer_tools);
    bool any = false;
    // From the end, so that the indexes still to come stay where they were.
    for (UINT32 i = count; i-- > 0;) {
        if (kept[i]) {
            any = true;
            continue;
        }
        if (auto removed = check(items->RemoveValueAtIndex(i), "RemoveValueAtIndex"); !removed)
            return std::unexpected(removed.error());
    }
    return any;
}

}  // namespace

Result<> WebView::register_context_menu() {
    ComPtr<ICoreWebView2_11> view11;
    if (HRESULT hr = query(engine_->view, IID_ICoreWebView2_11, view11); FAILED(hr)) {
        // An older runtime shows its own whole menu.
        std::fprintf(stderr, "[webview2] the page's context menu stays the engine's: %s\n",
                     hr_fail("ICoreWebView2_11", hr).error().c_str());
        return {};
    }
    const bool developer_tools = !context_.release_build;
    auto requested = make_handler<ICoreWebView2ContextMenuRequestedEventHandler>(
        IID_ICoreWebView2ContextMenuRequestedEventHandler, "[webview2] context menu",
        [developer_tools](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) -> HRESULT {
            if (!args) return S_OK;
            ComPtr<ICoreWebView2ContextMenuItemCollection> items;
            Result<bool> shown = [&]() -> Result<bool> {
                if (auto got = check(args->get_MenuItems(&items), "MenuItems"); !got)
                    return std::unexpected(got.error());
                if (!items) return fail("MenuItems: no items");
                return tidy(items.Get(), developer_tools);
            }();
            if (!shown) std::fprintf(stderr, "[webview2] context menu not shown: %s\n", shown.error().c_str());
            // Handled without a command chosen: no menu at all rather than an empty one, or one left half-tidied.
            if (!shown || !*shown) return args->put_Handled(TRUE);
            return S_OK;
        });
    return engine_->subscribe(view11.Get(), &ICoreWebView2_11::add_ContextMenuRequested,
                              &ICoreWebView2_11::remove_ContextMenuRequested, requested, "add_ContextMenuRequested");
}

}  // namespace fw::wv2
