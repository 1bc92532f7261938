/* The stand-in web view runtime's control surface, for tests.
 *
 * The stand-in is a WebView2Loader.dll of our own: it exports the loader's entry points and implements, in
 * process, the runtime's COM objects the Windows backend uses. These functions, exported by the same DLL, let a
 * test configure it, play the page's side and read back what the backend asked of it. Link the DLL's import
 * library or fetch them with GetProcAddress.
 *
 * Threading: call every function on the thread that created the environment (the window thread), as the backend
 * calls the runtime. Page-side events are queued like the runtime's own and run when that thread pumps messages;
 * standin_run_pending() pumps until nothing of the stand-in's is left.
 *
 * Texts: URIs, names and page data are UTF-16 (the runtime's own strings); the call log and the cookie jar are
 * read back as UTF-8 lines.
 *
 * Only ever add to this header: tests of the backend are built against it.
 */
#ifndef NIMBO_WEBVIEW2_STANDIN_CONTROL_H
#define NIMBO_WEBVIEW2_STANDIN_CONTROL_H

#include <stddef.h>
#include <wchar.h>

#ifdef NIMBO_WEBVIEW2_STANDIN_BUILDING
#define STANDIN_API __declspec(dllexport)
#else
#define STANDIN_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* HRESULT without windows.h; the same 32-bit type. */
typedef long standin_hresult;

/* ---- Configuration ------------------------------------------------------------------------------------------ */

/* Back to a fresh runtime: installed, no injected failures, empty call log, empty cookie jar, default download
 * folder, no pending page events. Live objects are not touched: they stay counted until released. */
STANDIN_API void standin_reset(void);

/* With 0, the machine has no runtime: GetAvailableCoreWebView2BrowserVersionString and
 * CreateCoreWebView2EnvironmentWithOptions fail with HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) and hand out no
 * version, as the real loader does. */
STANDIN_API void standin_set_runtime_installed(int installed);

/* Makes the named call fail with `result` (a failing HRESULT) until standin_reset(). `step` is the runtime's
 * method name as it appears in the call log, e.g. "CreateCoreWebView2EnvironmentWithOptions",
 * "CreateCoreWebView2Controller", "GetCookies", "AddOrUpdateCookie", "DeleteCookie", "DeleteAllCookies",
 * "CreateCookie", "ClearBrowsingDataAll", "AddScriptToExecuteOnDocumentCreated", "ExecuteScript", "Navigate",
 * "put_UserAgent".
 * The call itself returns `result` (and calls no completion handler). */
STANDIN_API void standin_fail_call(const char* step, standin_hresult result);

/* Makes the named asynchronous call succeed but hand `result` to its completion handler (with no object), as
 * when the runtime's process fails after accepting the request. */
STANDIN_API void standin_fail_completion(const char* step, standin_hresult result);

/* The folder a download's ResultFilePath proposes before the backend changes it (default: the temp folder). */
STANDIN_API void standin_set_default_download_folder(const wchar_t* folder);

/* The JSON the next ExecuteScript completions hand back (default "null"). */
STANDIN_API void standin_set_script_result(const wchar_t* json);

/* ---- What the backend did ----------------------------------------------------------------------------------- */

/* The call log: one line per call or outcome, in order, e.g. "put_UserAgent <value>",
 * "AddScriptToExecuteOnDocumentCreated <first 40 characters>", "Navigate <uri>", "Loaded <uri>",
 * "NavigationCancelled <uri>", "would open a window <uri>", "DownloadCompleted <path>". */
STANDIN_API size_t standin_log_count(void);
/* Copies line `index` (UTF-8, NUL-terminated, cut to fit) into `buffer`; returns the line's full length plus one
 * for the NUL, or 0 when there is no such line. */
STANDIN_API size_t standin_log_entry(size_t index, char* buffer, size_t size);
/* The text of the `index`th script added with AddScriptToExecuteOnDocumentCreated since standin_reset(), whole,
 * copied like standin_log_entry; 0 when there is no such script. */
STANDIN_API size_t standin_document_script(size_t index, wchar_t* buffer, size_t size);
STANDIN_API void standin_log_clear(void);

/* COM objects of the stand-in alive now (reference count above zero), over every type. */
STANDIN_API long standin_live_objects(void);

/* The web view's current document URI (empty before the first load), copied like standin_log_entry. */
STANDIN_API size_t standin_current_source(wchar_t* buffer, size_t size);

/* ---- The page's side ---------------------------------------------------------------------------------------- */

/* The page starts a top-level navigation (a link, a form, a script): NavigationStarting with the given
 * IsUserInitiated; unless cancelled, the document is fetched (through WebResourceRequested when a filter matches)
 * and ContentLoading, DOMContentLoaded and NavigationCompleted follow. Queued; run by standin_run_pending(). */
STANDIN_API void standin_page_navigate(const wchar_t* uri, int is_user_initiated);

/* A subframe starts navigating: FrameNavigationStarting only. */
STANDIN_API void standin_frame_navigate(const wchar_t* uri, int is_user_initiated);

/* The page asks for a new window (window.open, target=_blank): NewWindowRequested. Not marked handled and no
 * NewWindow set, the runtime would open a window: logged as "would open a window <uri>". */
STANDIN_API void standin_new_window_request(const wchar_t* uri, int is_user_initiated);

/* The page posts a web message: WebMessageReceived with `source` as the document URI it came from and `json` as
 * the message's JSON text (not checked: the page may send anything). */
STANDIN_API void standin_web_message(const wchar_t* source, const wchar_t* json);

/* A download starts: DownloadStarting with the suggested file name under the default download folder. Unless
 * cancelled, the bytes are written to the result path and the operation ends Completed; with a nonzero
 * `interrupt_reason` (COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON) it ends Interrupted after half the bytes. */
STANDIN_API void standin_download(const wchar_t* uri, const wchar_t* suggested_name, const void* bytes, size_t length,
                                  int interrupt_reason);

/* The page requests a resource (a stylesheet, a script, a fetch) with the given
 * COREWEBVIEW2_WEB_RESOURCE_CONTEXT: WebResourceRequested when a filter matches. What the handler answers is
 * logged as "Served <uri> <status> <content type> <length> bytes"; nothing is logged when no handler answers. */
STANDIN_API void standin_page_request(const wchar_t* uri, int resource_context);

/* One of the engine's processes fails: ProcessFailed with this COREWEBVIEW2_PROCESS_FAILED_KIND, logged as
 * "ProcessFailed <kind>". A browser process that exited closes the web view first, as the runtime does: every
 * later call on it is refused with ERROR_INVALID_STATE. Queued; run by standin_run_pending(). */
STANDIN_API void standin_process_failed(int kind);

/* The next top-level navigation ends with IsSuccess FALSE and this COREWEBVIEW2_WEB_ERROR_STATUS. */
STANDIN_API void standin_fail_next_navigation(int web_error_status);

/* The page or one of its frames asks for a permission: PermissionRequested with the asking frame's `uri` and this
 * COREWEBVIEW2_PERMISSION_KIND. Once every deferral has completed the answer is logged as
 * "Permission <kind> <uri> allow|deny" (" saved" appended when SavesInProfile stayed TRUE); a request left at
 * the default state is logged as "would prompt for permission <kind> <uri>". Queued; run by standin_run_pending(). */
STANDIN_API void standin_permission_request(const wchar_t* uri, int kind, int is_user_initiated);

/* A page of `origin` shows a notification: NotificationReceived with SenderOrigin `origin`. Once every deferral
 * has completed it is logged as "NotificationReceived handled <title>" or, not marked handled, as "would show its
 * own notification <title>". What the handler reports is logged as "Notification <tag> shown|clicked|closed".
 * Queued; run by standin_run_pending(). */
STANDIN_API void standin_notification_show(const wchar_t* origin, const wchar_t* title, const wchar_t* body,
                                           const wchar_t* tag);
/* The page closes its open notifications with this tag: CloseRequested on each one not yet closed ("Notification
 * <tag> close requested"). Queued. */
STANDIN_API void standin_notification_close(const wchar_t* tag);

/* Runs the stand-in's queued work (posted completions and page events) on this thread until none is left,
 * pumping the thread's messages meanwhile. Returns the number of queued items run. */
STANDIN_API int standin_run_pending(void);

/* ---- Keys, the context menu and find in page ---------------------------------------------------------------- */

/* Modifiers of standin_press_key. */
#define STANDIN_KEY_CTRL 1
#define STANDIN_KEY_SHIFT 2
#define STANDIN_KEY_ALT 4

/* The user presses a key (a virtual-key code) in the page with the given modifiers held: the controller's
 * AcceleratorKeyPressed (KEY_DOWN, or SYSTEM_KEY_DOWN with Alt, then the key's release), with the modifiers in the
 * thread's keyboard state meanwhile. Logged once the press is over: "Key <chord> taken by the host" (Handled),
 * "Key <chord> by the engine: <reload|zoom|print|save|find|back|forward|view source|new window|developer tools>"
 * (a browser key the settings leave on), or "Key <chord> reaches the page"; <chord> as "Ctrl+Shift+R", "F5",
 * "Ctrl+=", "Ctrl+NumPlus". Queued; run by standin_run_pending(). */
STANDIN_API void standin_press_key(unsigned virtual_key, int modifiers);

/* The user asks for the page's context menu, whose default items are `names`: the runtime's item names
 * ("back reload | copy paste"), space-separated, "|" for a separator. ContextMenuRequested, then one of
 * "ContextMenu shown: <names>", "ContextMenu shown empty", "ContextMenu not shown", "ContextMenu chose <name>".
 * Queued. */
STANDIN_API void standin_context_menu(const char* names);

/* What the page shows, as find in page sees it (standin_reset: empty). ICoreWebView2_28's Find counts the FindTerm's
 * matches in it (case-insensitive unless IsCaseSensitive, whole words with ShouldMatchWord), numbers the active
 * match from 1 (-1 while there is none) and steps through them wrapping at either end; logged as "Find Start <term>
 * case=<0|1> word=<0|1> highlight=<0|1> dialog=<suppressed|shown>", "Find Next", "Find Previous", "Find Stop". */
STANDIN_API void standin_set_page_text(const wchar_t* text);

/* With 0 the runtime is one from before find in page: no ICoreWebView2_28 and no ICoreWebView2Environment15
 * (standin_reset: 1). Takes effect for the interfaces asked for from then on. */
STANDIN_API void standin_set_find_available(int available);

/* ---- The cookie jar ----------------------------------------------------------------------------------------- */

/* Puts a cookie in the jar as a page would (expires: seconds since 1970, -1 for a session cookie). */
STANDIN_API void standin_cookie_set(const wchar_t* name, const wchar_t* value, const wchar_t* domain,
                                    const wchar_t* path, double expires, int is_http_only, int is_secure);
STANDIN_API size_t standin_cookie_count(void);
/* Copies cookie `index` as one UTF-8 line "<domain> <path> <name>=<value> expires=<seconds|session>" followed by
 * " httponly" and " secure" where set; returns like standin_log_entry. */
STANDIN_API size_t standin_cookie_entry(size_t index, char* buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif
