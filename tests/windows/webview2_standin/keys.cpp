// Keys pressed in the page: the runtime raises AcceleratorKeyPressed for every key with Ctrl or Alt and for the
// function keys, with the modifiers in the thread's keyboard state; what then becomes of the key is logged as
// "Key <chord> taken by the host", "Key <chord> by the engine: <action>" or "Key <chord> reaches the page".
#include "keys.h"

#include <map>
#include <string>

#include "page.h"
#include "runtime.h"
#include "state.h"
#include "webview.h"

namespace standin {
namespace {

struct Tracked {
    ICoreWebView2Controller* controller;
    AcceleratorEvent* event;
};

std::map<WebView*, Tracked>& tracked() {
    static std::map<WebView*, Tracked> controllers;
    return controllers;
}

class AcceleratorArgs final : public Object<ICoreWebView2AcceleratorKeyPressedEventArgs2> {
public:
    AcceleratorArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key, BOOL browser_keys)
        : kind_(kind), key_(key), browser_key_(browser_keys) {}
    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
        STANDIN_THREAD_ONLY();
        return put_out(kind, kind_);
    }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
        STANDIN_THREAD_ONLY();
        return put_out(key, key_);
    }
    HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) override {
        STANDIN_THREAD_ONLY();
        return put_out<INT>(lparam, kind_ == COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP ? INT(0xC0000001) : 1);
    }
    HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) override {
        STANDIN_THREAD_ONLY();
        if (!status) return E_POINTER;
        *status = {};
        status->RepeatCount = 1;
        status->ScanCode = MapVirtualKeyW(key_, MAPVK_VK_TO_VSC);
        status->IsKeyReleased = kind_ == COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
        STANDIN_THREAD_ONLY();
        return put_out(handled, handled_);
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        STANDIN_THREAD_ONLY();
        handled_ = handled ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsBrowserAcceleratorKeyEnabled(BOOL* value) override {
        STANDIN_THREAD_ONLY();
        return put_out(value, browser_key_);
    }
    HRESULT STDMETHODCALLTYPE put_IsBrowserAcceleratorKeyEnabled(BOOL value) override {
        STANDIN_THREAD_ONLY();
        browser_key_ = value ? TRUE : FALSE;
        return S_OK;
    }
    bool handled() const { return handled_; }
    bool browser_key() const { return browser_key_; }

protected:
    bool implements(REFIID iid) const override {
        return one_of(
            iid, {&IID_ICoreWebView2AcceleratorKeyPressedEventArgs, &IID_ICoreWebView2AcceleratorKeyPressedEventArgs2});
    }

private:
    COREWEBVIEW2_KEY_EVENT_KIND kind_;
    UINT key_;
    BOOL handled_ = FALSE;
    BOOL browser_key_;
};

std::string chord(unsigned key, int modifiers) {
    std::string name;
    if (modifiers & 1) name += "Ctrl+";
    if (modifiers & 2) name += "Shift+";
    if (modifiers & 4) name += "Alt+";
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return name + char(key);
    if (key >= VK_F1 && key <= VK_F24) return name + "F" + std::to_string(key - VK_F1 + 1);
    switch (key) {
        case VK_OEM_PLUS:
            return name + "=";
        case VK_OEM_MINUS:
            return name + "-";
        case VK_ADD:
            return name + "NumPlus";
        case VK_SUBTRACT:
            return name + "NumMinus";
        case VK_LEFT:
            return name + "Left";
        case VK_RIGHT:
            return name + "Right";
        case VK_BROWSER_BACK:
            return name + "BrowserBack";
        default: {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%02X", key);
            return name + hex;
        }
    }
}

// What the runtime itself does with a key nobody handled, by the settings that govern it ("" for none: the page
// gets it).
std::string engine_action(unsigned key, int modifiers, bool browser_key, BOOL zoom_control) {
    const bool ctrl = modifiers & 1, shift = modifiers & 2, alt = modifiers & 4;
    // Ctrl with the zoom keys: the zoom control; the wheel would be too.
    if (ctrl && !alt &&
        (key == VK_OEM_PLUS || key == VK_ADD || key == VK_OEM_MINUS || key == VK_SUBTRACT || key == '0'))
        return zoom_control || browser_key ? "zoom" : "";
    if (!browser_key) return "";
    if (alt && !ctrl && (key == VK_LEFT || key == VK_RIGHT)) return key == VK_LEFT ? "back" : "forward";
    if (key == VK_BROWSER_BACK) return "back";
    if (key == VK_F5 && !alt) return "reload";
    if ((key == VK_F3 && !ctrl && !alt) || (ctrl && !alt && !shift && key == 'F')) return "find";
    if (key == VK_F12 || (ctrl && shift && key == 'I')) return "developer tools";
    if (!ctrl || alt || shift) return "";
    switch (key) {
        case 'R':
            return "reload";
        case 'P':
            return "print";
        case 'S':
            return "save";
        case 'U':
            return "view source";
        case 'N':
            return "new window";
        default:
            return "";
    }
}

// The keyboard state the handlers read with GetKeyState while the key is reported.
class HeldModifiers {
public:
    explicit HeldModifiers(int modifiers) {
        GetKeyboardState(saved_);
        BYTE now[256];
        std::copy(std::begin(saved_), std::end(saved_), now);
        auto hold = [&](std::initializer_list<int> keys, bool down) {
            for (int key : keys) now[key] = down ? 0x80 : 0;
        };
        hold({VK_CONTROL, VK_LCONTROL}, modifiers & 1);
        hold({VK_SHIFT, VK_LSHIFT}, modifiers & 2);
        hold({VK_MENU, VK_LMENU}, modifiers & 4);
        SetKeyboardState(now);
    }
    ~HeldModifiers() { SetKeyboardState(saved_); }
    HeldModifiers(const HeldModifiers&) = delete;
    HeldModifiers& operator=(const HeldModifiers&) = delete;

private:
    BYTE saved_[256]{};
};

void deliver(WebView& view, unsigned key, int modifiers) {
    auto found = tracked().find(&view);
    if (found == tracked().end()) {
        log("Key " + chord(key, modifiers) + ": no controller");
        return;
    }
    ICoreWebView2Settings* raw = nullptr;
    if (FAILED(view.get_Settings(&raw)) || !raw) return;
    Ref<ICoreWebView2Settings> settings = Ref<ICoreWebView2Settings>::adopt(raw);
    BOOL zoom_control = TRUE, browser_keys = TRUE;
    settings->get_IsZoomControlEnabled(&zoom_control);
    ICoreWebView2Settings3* settings3 = nullptr;
    if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3, reinterpret_cast<void**>(&settings3)))) {
        settings3->get_AreBrowserAcceleratorKeysEnabled(&browser_keys);
        settings3->Release();
    }
    const bool alt = modifiers & 4;
    auto down = make<AcceleratorArgs>(
        alt ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN : COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, key, browser_keys);
    {
        HeldModifiers held(modifiers);
        found->second.event->fire(found->second.controller, down.get());
    }
    std::string line = "Key " + chord(key, modifiers);
    if (down->handled()) {
        log(line + " taken by the host");
    } else if (auto action = engine_action(key, modifiers, down->browser_key(), zoom_control); !action.empty()) {
        log(line + " by the engine: " + action);
    } else {
        log(line + " reaches the page");
    }
    // The key's release follows, reported the same way; the runtime raises it whatever became of the press.
    auto found_again = tracked().find(&view);
    if (found_again == tracked().end()) return;
    auto up = make<AcceleratorArgs>(
        alt ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP : COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP, key, browser_keys);
    HeldModifiers held(modifiers);
    found_again->second.event->fire(found_again->second.controller, up.get());
}

}  // namespace

void track_accelerator_event(ICoreWebView2Controller* controller, WebView* view, AcceleratorEvent* event) {
    if (event) {
        tracked()[view] = {controller, event};
        return;
    }
    std::erase_if(tracked(), [&](const auto& entry) { return entry.second.controller == controller; });
}

void press_key(unsigned virtual_key, int modifiers) {
    auto& views = state().web_views;
    if (views.empty()) {
        log("no web view");
        return;
    }
    post([self = Ref<WebView>::share(views.back()), virtual_key, modifiers] {
        if (!self->closed()) deliver(*self.get(), virtual_key, modifiers);
    });
}

}  // namespace standin
