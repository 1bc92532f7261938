/* Playing the page's side of a stand-in that runs inside another process (the program under test).
 *
 * Every environment the stand-in creates also makes a message-only window of the class below on the window
 * thread. A test finds the one of the program's process and sends it WM_COPYDATA: `dwData` names the command and
 * the data is UTF-16 text, its fields separated by '\n'. The command is played exactly as the same control
 * function would play it in process (queued like the runtime's own events); SendMessage returns TRUE when the
 * command was understood.
 *
 * Only ever add to this header.
 */
#ifndef NIMBO_WEBVIEW2_STANDIN_REMOTE_H
#define NIMBO_WEBVIEW2_STANDIN_REMOTE_H

#define STANDIN_REMOTE_CLASS L"NimboWebViewStandInRemote"

/* name \n value \n domain \n path: a session cookie, as standin_cookie_set with expires -1. */
#define STANDIN_REMOTE_COOKIE 1
/* uri \n kind \n user_initiated: standin_permission_request. */
#define STANDIN_REMOTE_PERMISSION 2

/* origin \n title \n body \n tag: standin_notification_show. */
#define STANDIN_REMOTE_NOTIFICATION 3

/* virtual key \n modifiers (decimal; 1 Ctrl, 2 Shift, 4 Alt): standin_press_key, the user pressing a key in the
 * newest web view. */
#define STANDIN_REMOTE_KEY 4

/* prefix: asks rather than plays; TRUE when a line of the stand-in's log starts with the prefix (what the program
 * asked of its runtime, read from outside its process). */
#define STANDIN_REMOTE_LOG_LINE 5

/* label: the user picking the entry of that label in the popup menu open on the window thread (the tray's menu),
 * with the keyboard: Down to it and Enter, so that the menu itself reports the choice. FALSE when no menu is open
 * or none of its entries has the label. */
#define STANDIN_REMOTE_MENU_CHOICE 6

#endif
