// The page's context menu: ContextMenuRequested with the runtime's default items for what was clicked. Once the
// handlers and their deferrals are done, what the user would see is logged: "ContextMenu shown: <names>" (a
// separator as "|"), "ContextMenu shown empty" (the runtime shows an empty menu then), "ContextMenu not shown"
// (handled without a command) or "ContextMenu chose <name>".
#include "context_menu.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime.h"
#include "state.h"
#include "webview.h"

namespace standin {
namespace {

// Builds a menu from space-separated names, offers it to the ContextMenuRequested handlers and
// logs one line for the result. request_context_menu fills a MenuItems collection, wraps it in
// MenuRequestedArgs and fires the event; handlers edit that collection, select a command id or set
// Handled through the args. Both sides hold the same collection by reference, so outcome() sees
// the handlers' edits. The order matters: the gate first, then the args that need it, then the
// event, then dispatched().
class MenuItem;

// items_ is public so that request_context_menu can fill the list and MenuRequestedArgs can walk
// it without COM calls.
class MenuItems final : public Object<ICoreWebView2ContextMenuItemCollection> {
public:
    HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) override {
        STANDIN_GUARD("ContextMenuItems get_Count");
        return put_out(count, static_cast<UINT32>(items_.size()));
    }
    // Defined below MenuItem, like InsertValueAtIndex, because MenuItem is only forward-declared
    // at this point.
    HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem** item) override;
    HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override {
        STANDIN_GUARD("RemoveValueAtIndex");
        if (index >= items_.size()) return E_INVALIDARG;
        // Later items move down by one index, so a handler that removes while walking forwards
        // must look at the same index again after a removal.
        items_.erase(items_.begin() + index);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE InsertValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem* item) override;

    std::vector<Ref<MenuItem>> items_;

protected:
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2ContextMenuItemCollection; }
};

class MenuItem final : public Object<ICoreWebView2ContextMenuItem> {
public:
    // The name "|" makes a separator; any other name makes a command.
    MenuItem(std::wstring name, INT32 id)
        : name_(std::move(name)),
          id_(id),
          kind_(name_ == L"|" ? COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR
                              : COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND) {
        // Runs after kind_ has been derived from "|". From here on a separator is called
        // "separator", which is the name outcome() looks for to print "|" again.
        if (kind_ == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR) name_ = L"separator";
    }
    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) override {
        STANDIN_THREAD_ONLY();
        return cotask_string(name_, value);
    }
    HRESULT STDMETHODCALLTYPE get_Label(LPWSTR* value) override {
        STANDIN_THREAD_ONLY();
        // No separate display text is kept, so the label repeats the name.
        return cotask_string(name_, value);
    }
    HRESULT STDMETHODCALLTYPE get_CommandId(INT32* value) override {
        STANDIN_THREAD_ONLY();
        return put_out(value, id_);
    }
    HRESULT STDMETHODCALLTYPE get_ShortcutKeyDescription(LPWSTR* value) override {
        STANDIN_THREAD_ONLY();
        return cotask_string(L"", value);
    }
    HRESULT STDMETHODCALLTYPE get_Icon(IStream**) override { return not_implemented("ContextMenuItem get_Icon"); }
    HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* value) override {
        STANDIN_THREAD_ONLY();
        return put_out(value, kind_);
    }
    HRESULT STDMETHODCALLTYPE put_IsEnabled(BOOL value) override {
        STANDIN_THREAD_ONLY();
        // Any nonzero BOOL is stored as TRUE, so a value of 5 reads back as 1.
        enabled_ = value ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsEnabled(BOOL* value) override {
        STANDIN_THREAD_ONLY();
        return put_out(value, enabled_);
    }
    HRESULT STDMETHODCALLTYPE put_IsChecked(BOOL value) override {
        STANDIN_THREAD_ONLY();
        checked_ = value ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsChecked(BOOL* value) override {
        STANDIN_THREAD_ONLY();
        return put_out(value, checked_);
    }
    HRESULT STDMETHODCALLTYPE get_Children(ICoreWebView2ContextMenuItemCollection**) override {
        return not_implemented("ContextMenuItem get_Children");
    }
    HRESULT STDMETHODCALLTYPE add_CustomItemSelected(ICoreWebView2CustomItemSelectedEventHandler*,
                                                     EventRegistrationToken*) override {
        return not_implemented("add_CustomItemSelected");
    }
    HRESULT STDMETHODCALLTYPE remove_CustomItemSelected(EventRegistrationToken) override {
        return not_implemented("remove_CustomItemSelected");
    }
    const std::wstring& name() const { return name_; }
    INT32 id() const { return id_; }

protected:
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2ContextMenuItem; }

private:
    // Logs the step's name and answers E_NOTIMPL; the caller's out pointer is not written.
    static HRESULT not_implemented(const char* step) {
        STANDIN_THREAD_ONLY();
        log(std::string("not implemented ") + step);
        return E_NOTIMPL;
    }
    // Must stay declared before kind_: members are initialised in declaration order, and the
    // constructor derives kind_ from name_ after the parameter has been moved from.
    std::wstring name_;
    INT32 id_;
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind_;
    // Handlers can set and read these flags, but the logged outcome does not depend on them.
    BOOL enabled_ = TRUE, checked_ = FALSE;
};

// The AddRef gives the caller a reference of its own, so the item stays valid even if it is
// removed from the collection afterwards.
HRESULT MenuItems::GetValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem** item) {
    STANDIN_GUARD("GetValueAtIndex");
    if (!item) return E_POINTER;
    if (index >= items_.size()) return E_INVALIDARG;
    *item = items_[index].get();
    (*item)->AddRef();
    return S_OK;
}

HRESULT MenuItems::InsertValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem* item) {
    STANDIN_GUARD("InsertValueAtIndex");
    // Unlike removal, an index equal to the size is accepted and appends: with three items, 3 adds
    // at the end and 4 is refused.
    if (!item || index > items_.size()) return E_INVALIDARG;
    // Only items the runtime made itself go into its menus.
    auto* ours = dynamic_cast<MenuItem*>(item);
    if (!ours) return E_INVALIDARG;
    // Duplicates are not checked, so an item that is already in the menu can be inserted again and
    // is then logged twice.
    items_.insert(items_.begin() + index, Ref<MenuItem>::share(ours));
    return S_OK;
}

// The event's arguments, which also record the handlers' decision: the setters write selected_ and
// handled_, and outcome() reads them when the gate finishes.
class MenuRequestedArgs final : public Object<ICoreWebView2ContextMenuRequestedEventArgs> {
public:
    MenuRequestedArgs(Ref<MenuItems> items, std::shared_ptr<DeferralGate> gate)
        : items_(std::move(items)), gate_(std::move(gate)) {}
    // Hands out the live collection, not a copy, so what a handler inserts or removes changes what
    // outcome() prints.
    HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** value) override {
        STANDIN_GUARD("get_MenuItems");
        if (!value) return E_POINTER;
        *value = items_.get();
        items_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget**) override {
        STANDIN_THREAD_ONLY();
        log("not implemented get_ContextMenuTarget");
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Location(POINT* value) override {
        STANDIN_THREAD_ONLY();
        // Every menu reports the same point, as request_context_menu takes no position.
        return put_out(value, POINT{40, 40});
    }
    // The id is checked against the menu as it is now, so the id of an item removed earlier is
    // refused. Selecting alone chooses nothing: outcome() looks at selected_ only when handled_ is
    // set.
    HRESULT STDMETHODCALLTYPE put_SelectedCommandId(INT32 value) override {
        STANDIN_THREAD_ONLY();
        // Only a command of this menu, or -1 for none.
        if (value != -1 && !item_with(value)) return E_INVALIDARG;
        selected_ = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_SelectedCommandId(INT32* value) override {
        STANDIN_THREAD_ONLY();
        return put_out(value, selected_);
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        STANDIN_THREAD_ONLY();
        handled_ = value ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
        STANDIN_THREAD_ONLY();
        return put_out(value, handled_);
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
        return new_deferral(gate_, deferral);
    }

    // What the user sees, once the event is over.
    std::string outcome() const {
        if (handled_) {
            // Looked up again here, so an id whose item was removed after it was selected counts
            // as no command.
            const MenuItem* chosen = item_with(selected_);
            return chosen ? "ContextMenu chose " + utf8(chosen->name()) : "ContextMenu not shown";
        }
        if (items_->items_.empty()) return "ContextMenu shown empty";
        // Each item brings its own leading space: an untouched menu made from "back | reload"
        // gives "ContextMenu shown: back | reload".
        std::string line = "ContextMenu shown:";
        for (const auto& item : items_->items_)
            line += " " + (item->name() == L"separator" ? std::string("|") : utf8(item->name()));
        return line;
    }

protected:
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2ContextMenuRequestedEventArgs; }

private:
    // Finds the item with this id in the current menu. -1 is the mark for no selection and so
    // never matches.
    const MenuItem* item_with(INT32 id) const {
        for (const auto& item : items_->items_)
            if (item->id() == id && id != -1) return item.get();
        return nullptr;
    }
    Ref<MenuItems> items_;
    std::shared_ptr<DeferralGate> gate_;
    INT32 selected_ = -1;
    BOOL handled_ = FALSE;
};

}  // namespace

void request_context_menu(WebView& view, const std::string& names) {
    // Starts as TRUE, so if the settings cannot be had, the menu counts as enabled.
    BOOL enabled = TRUE;
    ICoreWebView2Settings* settings = nullptr;
    if (SUCCEEDED(view.get_Settings(&settings)) && settings) {
        settings->get_AreDefaultContextMenusEnabled(&enabled);
        settings->Release();
    }
    // Default menus off: the runtime shows none and raises no event.
    if (!enabled) {
        log("ContextMenu not shown: default menus disabled");
        return;
    }
    auto items = make<MenuItems>();
    std::istringstream words(names);
    // Ids count up in menu order, separators included: "back | reload" gets 50000, 50001 and
    // 50002.
    INT32 next_id = 50000;
    // Splitting at whitespace swallows repeated spaces. An empty string yields no items, but the
    // event is still raised.
    for (std::string name; words >> name;) items->items_.push_back(make<MenuItem>(wide(name), next_id++));
    // The gate's callback needs the args and the args' constructor needs the gate, so the callback
    // reaches them through this holder, filled in afterwards. That makes a cycle: holder, args,
    // gate, callback, holder. Clearing *holder in the callback breaks it; without that the args
    // would never be freed.
    auto holder = std::make_shared<Ref<MenuRequestedArgs>>();
    auto gate = std::make_shared<DeferralGate>([holder] {
        log((*holder)->outcome());
        *holder = {};
    });
    *holder = make<MenuRequestedArgs>(items, gate);
    view.ContextMenuRequested_.fire(static_cast<ICoreWebView2*>(&view), holder->get());
    // Has to follow fire(): only now have the handlers returned, so the outcome may be logged
    // unless a deferral is still open.
    gate->dispatched();
}

}  // namespace standin
