#pragma once
// Development-only switches for measuring start-up: NIMBO_DEV_STARTUP holds comma-separated names of extras the
// program skips, so the start-up benchmark can take them away one at a time and see what each costs. Not a user
// setting: nothing documents it to users and no release behaviour depends on it being unset.
//   no-loading-page    the service is loaded first, without the own-content page before it
//   no-tray            no tray icon (and so no StatusNotifierItem and menu on the session bus)
//   no-update-check    no update checks (no TLS library set-up for the first one)
//   no-cookie-restore  the cookie store is neither read nor put back; the service loads at once
//   no-settings-save   a settings file is read, never written, at start
//   no-page-cache      the engine keeps no left page (and its web process) in its back/forward cache
//   document-cache     the engine's cache model for a document viewer instead of a general browser
#include <string_view>

namespace fw::dev {

// True when `name` is one of NIMBO_DEV_STARTUP's names; the variable is read once.
bool startup_switch(std::string_view name);

// The parsing behind it, for tests.
bool list_has(std::string_view list, std::string_view name);

}  // namespace fw::dev
