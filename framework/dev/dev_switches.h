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
//   no-warm-up         the service's host name is not resolved, nor its connection opened, during the loading page
//   composited-loading-page  put back as first built: the loading page's own view drawn through the engine's
//                      compositor, like the service's
//   early-spelling     the spell checker's languages are set when the web view is made, not at the first edit
//   process-swap       not left out but added: the engine's process swap on cross-site navigations, so that the
//                      service gets a fresh web process rather than the loading page's
//   no-page-scripts    no document-start script at all (the service's and the backend's own), nor their
//                      re-evaluation at each load
//   no-host-world      no script in the host's own script world, and none of its message handlers
//   no-script-NAME     the one script NAME left out (see `script_left_out` for the names)
//   only-script-NAME   every script but NAME (and any other only-script-) left out
//   no-message-handlers  the scripts stay, but no script message handler is registered (their posts go nowhere)
//   no-reevaluation    the service's scripts are not evaluated again at each load's start and end
//   engine-user-agent  the engine's own user agent instead of the program's
//   engine-features    the engine's own default for hidden pages' timer alignment
//   trace              not an extra: a timeline of the start on standard error (see `startup_mark`)
#include <string_view>

namespace fw::dev {

// True when `name` is one of NIMBO_DEV_STARTUP's names; the variable is read once.
bool startup_switch(std::string_view name);

// With "trace" among the names: one line "[startup] +<ms> ms <what>" on standard error, counted from the first
// mark (main's first step). The milestones of one start (window, web view, first frame, the service's load), to
// find what sits on the way to the first frame; nothing at all without the switch.
void startup_mark(std::string_view what);

// True when the document-start script `name` is to be left out: "font_fix", "toolbar_hide", "window_chrome"
// (the service's), "event_dispatcher", "link_listener", "first_paint", "preconnect",
// "window_drag", "spelling_watch" (the backend's). Without any of the script switches, false.
bool script_left_out(std::string_view name, bool host_world);

// True when script message handlers are left unregistered ("no-message-handlers").
bool message_handlers_left_out();

// The parsing behind them, for tests.
bool list_has(std::string_view list, std::string_view name);
bool script_left_out_in(std::string_view list, std::string_view name, bool host_world);

}  // namespace fw::dev
