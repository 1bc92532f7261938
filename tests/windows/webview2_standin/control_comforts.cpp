// The control functions of the keys, the context menu and find in page.
#include "context_menu.h"
#include "find.h"
#include "keys.h"
#include "runtime.h"
#include "standin_control.h"
#include "state.h"
#include "webview.h"

using namespace standin;

extern "C" {

// Passes test commands for keys, menu and find on to their modules, turning null strings into
// empty ones; only the menu request is queued.
STANDIN_API void standin_press_key(unsigned virtual_key, int modifiers) { press_key(virtual_key, modifiers); }

STANDIN_API void standin_context_menu(const char* names) {
    auto& views = state().web_views;
    if (views.empty()) {
        log("no web view");
        return;
    }
    // The work owns a reference and a copy of the names, as it outlives this call. The view may
    // close in the meantime, hence the check.
    post([self = Ref<WebView>::share(views.back()), names = std::string(names ? names : "")] {
        if (!self->closed()) request_context_menu(*self.get(), names);
    });
}

STANDIN_API void standin_set_page_text(const wchar_t* text) { set_page_text(text ? text : L""); }

STANDIN_API void standin_set_find_available(int available) { set_find_available(available != 0); }

}  // extern "C"
