#pragma once
// A top-level GTK window holding one WebKit web view. Internal to the Linux backend.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/gtk/gtk_backend_state.h"
#include "framework/ui_calls.h"
#include "framework/web/own_content.h"
#include "framework/web/start_cover.h"
#include "framework/window.h"

namespace fw::gtk {

// The origin the "app" scheme serves the application's own content under (wkg_scheme.cpp); the scheme is the
// program's alone, so every address of it is answered by the program.
inline constexpr web::OwnOrigin own_origin{"app", "localhost", true};

class FindBar;

// What the window knows of the pointer over its page's title bar. UI thread.
struct DragState {
    // The pointer was last seen over the bar's drag filler, as the window's own script world reports it.
    bool over_filler = false;
    // The last press that started a move, to tell a double click from two moves.
    guint32 last_press_time = 0;
    double last_press_x = 0, last_press_y = 0;
    bool last_press_valid = false;
    // A primary press that reached the page before the pointer's arrival on the filler was reported.
    GdkEvent* unclaimed_press = nullptr;
    GtkWidget* edges = nullptr;  // the resize edges' container, when the window draws its own
};

class GtkWebWindow final : public Window, public std::enable_shared_from_this<GtkWebWindow> {
public:
    // UI thread. Builds the window hidden; shows it when the options ask for it.
    static Result<std::shared_ptr<GtkWebWindow>> create(std::shared_ptr<BackendState> host,
                                                        const WindowOptions& options);
    ~GtkWebWindow() override;

    std::string label() const override { return label_; }
    Result<> show() override;
    Result<> hide() override;
    Result<> minimize() override;
    Result<> unminimize() override;
    Result<> maximize() override;
    Result<> unmaximize() override;
    Result<bool> is_maximized() override;
    Result<bool> is_visible() override;
    Result<> set_focus() override;
    Result<> bring_to_front() override;
    Result<> set_always_on_top(bool on) override;
    Result<> set_decorations(bool on) override;
    Result<> set_shadow(bool on) override;
    Result<> set_background_color(Rgba colour) override;
    Result<> set_webview_background_color(Rgba colour) override;
    Result<> set_native_opacity(std::uint8_t alpha) override;
    Result<> destroy() override;

    Result<> eval(const std::string& script) override;
    Result<> navigate(const std::string& url) override;
    std::string url() override;
    Result<> reload() override;
    Result<> set_zoom(double level) override;
    UserInput user_input() override;

    Result<std::vector<Cookie>> cookies(Timeout timeout) override;
    Result<> delete_cookie(const Cookie& cookie, Timeout timeout) override;
    Result<CookieApplyReport> add_cookies(const std::vector<Cookie>& cookies, Timeout timeout) override;
    Result<> clear_browsing_data(Timeout timeout) override;

    // Backend internals, UI thread only.
    bool alive() const { return window_ != nullptr; }
    GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
    WebKitWebView* web_view() const { return view_; }
    WebKitWebContext* web_context() const { return context_; }
    const WebviewHandlers& handlers() const { return handlers_; }
    const std::vector<std::string>& notification_origins() const { return notification_origins_; }
    const std::shared_ptr<BackendState>& host() const { return host_; }
    // The find bar over the web view (gtk_find_bar.cpp); it lives as long as the window's widgets.
    FindBar* find_bar() const { return alive() ? find_bar_ : nullptr; }
    // The current page is the application's own content.
    bool on_local_content() const;
    // Whether a navigation of `deciding` (the window's view, or the loading page's while it covers it; its top frame
    // or any frame in it) to `url` may go ahead as far as the application's own content is concerned: only the
    // program itself, or an own page, takes a view to an own page; a web page can neither frame one nor go to one
    // (wkg_own_content.cpp).
    bool may_load_own_content(const std::string& url, WebKitWebView* deciding = nullptr);
    // Runs a script in the page without waiting for its result.
    void run_script(const std::string& script);

    // A _blank link click gives a new-window decision and then a `create` request for the same URL:
    // the handler hears of it once.
    void note_new_window_decision(const std::string& url);
    // Keeps the URL that `url()` reports from any thread.
    void note_url(const char* uri);
    // Notes the address on show: the window's view's, or while that has none, the loading page's over it.
    void note_shown_url();
    bool consume_new_window_decision(const std::string& url);
    // The first page (the application's own loading page) has a view of its own, laid over the window's view while
    // that one loads what the program asks for (framework/web/start_cover.h, wkg_first_paint.cpp). Null once the
    // cover is off, or when the window had no first page.
    WebKitWebView* loading_view() const { return loading_view_; }
    // The window's view began showing a document, ended a load, or painted the document at `address`.
    void cover_committed();
    void cover_load_ended();
    void cover_painted(const std::string& address);
    // The web process of both views ended: the loading page is loaded again, so that it still covers the window's
    // view while that one's page is loaded again.
    void cover_process_ended();
    // The document-start script that reports a painted frame (wkg_first_paint.cpp), removed when the cover is off;
    // the window takes the reference.
    void keep_paint_watcher(WebKitUserScript* script) { paint_watcher_ = script; }
    // The page's drawn title bar and the frameless window's edges (gtk_window_drag.cpp, gtk_window_edges.cpp).
    DragState& drag() { return drag_; }
    // Whether the window manager draws no frame and GTK draws none either: then the window has no edges to
    // resize it by, unless it draws its own.
    bool frameless() const { return !decorations_ && !gtk_window_get_titlebar(GTK_WINDOW(window_)); }

private:
    GtkWebWindow(std::shared_ptr<BackendState> host, const WindowOptions& options);
    Result<> build(const WindowOptions& options);
    // Runs `op` now on the UI thread, or posts it and reports success at once.
    Result<> on_ui(std::function<void(GtkWebWindow&)> op);
    // This window while it is alive, for the calls that cross into the UI thread; a queued call does not keep it.
    Reach<GtkWebWindow> reach();
    void apply_frame();
    void on_destroyed();
    void show_now();
    void present_now();
    void keep_above(bool on);
    void on_state_changed(GdkEventWindowState* event);
    static gboolean on_state_signal(GtkWidget*, GdkEventWindowState* event, gpointer token);
    static gboolean on_above_timeout(gpointer token);
    static void on_destroy_signal(GtkWidget*, gpointer token);
    static gboolean on_delete_signal(GtkWidget*, GdkEvent*, gpointer token);
    static gboolean on_focus_signal(GtkWidget*, GdkEventFocus* event, gpointer token);
    static gboolean on_user_input(GtkWidget*, GdkEvent* event, gpointer token);

    // The loading page's cover over the window's view, and the timer of its caps. UI thread.
    StartCover cover_;
    guint cover_timer_ = 0;
    WebKitWebView* loading_view_ = nullptr;     // owned by its container
    WebKitUserScript* paint_watcher_ = nullptr;  // our reference
    // Lifts the cover when `lift` says so, else arms the timer for the cover's next deadline.
    void cover_step(bool lift);
    void lift_cover();
    static gboolean on_cover_timer(gpointer token);
    void load_now(const std::string& url);
    std::string asked_url_;  // the address the program itself last had the view load

    std::shared_ptr<BackendState> host_;
    UiThread ui_;  // the host's UI thread
    std::string label_;
    WebviewHandlers handlers_;
    std::vector<std::string> notification_origins_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitWebContext* context_ = nullptr;  // our reference
    bool decorations_ = true;
    bool shadow_ = true;
    DragState drag_;
    FindBar* find_bar_ = nullptr;
    // Where the window was when it was last hidden: the window manager would place it anew on the next map.
    std::optional<std::pair<int, int>> kept_position_;
    // Keep-above asked on and then off again: the off waits until the window manager has seen the on, since
    // both in one burst leave some window managers stacking the window under the one they treat as active.
    bool awaiting_above_ = false;
    bool above_off_pending_ = false;
    guint above_timeout_ = 0;
    // When the user last pressed a button or key in the window (steady clock ticks; 0: never). Only the toolkit's
    // own events set it, before the page sees them.
    std::atomic<InputClock::rep> last_input_ticks_{0};
    std::mutex url_lock_;
    std::string current_url_;
    std::string pending_new_window_;
    gint64 pending_new_window_at_ = 0;
};

// Lifetime tokens for engine and toolkit callbacks: the user data of a signal is a heap weak pointer freed
// with the connection, and a callback whose window is gone does nothing.
using WindowToken = std::weak_ptr<GtkWebWindow>;
gulong connect_with_token(gpointer instance, const char* signal, GCallback callback,
                          const std::shared_ptr<GtkWebWindow>& window);
std::shared_ptr<GtkWebWindow> live_window(gpointer token);

// Pieces of the web view, each in its own file.
Result<WebKitWebContext*> make_web_context(const WindowOptions& options);  // wkg_webview.cpp
WebKitWebView* make_web_view(const std::shared_ptr<GtkWebWindow>& window, WebKitWebContext* context,
                             const WindowOptions& options);                 // wkg_webview.cpp
void register_app_scheme(WebKitWebContext* context, std::shared_ptr<const AppConfig> config);  // wkg_scheme.cpp
void attach_downloads(const std::shared_ptr<GtkWebWindow>& window);        // wkg_downloads.cpp
// Moving the window by its page's title bar; resizing a frameless window by its edges.
void attach_window_drag(const std::shared_ptr<GtkWebWindow>& window);      // gtk_window_drag.cpp
// The presses on `view`'s title bar move the window too (the loading page's view).
void attach_window_drag_presses(const std::shared_ptr<GtkWebWindow>& window, WebKitWebView* view);
// The shortcut keys of the window, before the page sees them.
void attach_shortcut_keys(const std::shared_ptr<GtkWebWindow>& window);    // gtk_keys.cpp
// Wraps `content` so that a window without a frame of any kind can still be resized; returns what to add.
GtkWidget* wrap_with_resize_edges(const std::shared_ptr<GtkWebWindow>& window, GtkWidget* content);  // gtk_window_edges.cpp
void update_resize_edges(GtkWebWindow& window);                            // gtk_window_edges.cpp
// Page notifications as desktop notifications, and which origins may raise them (gtk_notifications.cpp).
void attach_page_notifications(const std::shared_ptr<GtkWebWindow>& window, WebKitWebContext* context);
// The application's own page in place of the engine's error page, and the way back (gtk_offline.cpp).
void attach_offline_page(const std::shared_ptr<GtkWebWindow>& window, const std::string& page);
// Whether the view shows the application's offline page for a web page that cannot be reached.
bool has_offline_page(WebKitWebView* view);
void attach_bridge(const std::shared_ptr<GtkWebWindow>& window, WebKitUserContentManager* scripts);  // wkg_bridge.cpp
// The host world's channel for the window's host-world scripts; added before them (wkg_bridge.cpp).
void attach_host_world_channel(const std::shared_ptr<GtkWebWindow>& window, WebKitUserContentManager* scripts);
// The window's view reports its pages' painted frames while the loading page covers it (wkg_first_paint.cpp).
void attach_first_paint(const std::shared_ptr<GtkWebWindow>& window, WebKitUserContentManager* scripts);
// The loading page's view: of the window's view's web process, scripts and settings, with the window's navigation
// decisions, context menu and title bar (wkg_webview.cpp).
WebKitWebView* make_loading_view(const std::shared_ptr<GtkWebWindow>& window, WebKitWebView* related,
                                 const WindowOptions& options);
// The end of the page's web process loads the page again in a fresh process (wkg_web_process.cpp).
void watch_web_process(const std::shared_ptr<GtkWebWindow>& window, WebKitWebView* view);
// Start-up work kept off the first page's way (wkg_warm_start.cpp). `warm_up_origins` resolves the host names
// of `urls` at once and has the application's own pages open their connections (a preconnect hint).
struct WarmOrigin {
    std::string origin;  // "https://host[:port]"
    std::string host;    // for the resolver: an IPv6 address without its brackets
};
std::optional<WarmOrigin> warm_origin(const std::string& url);  // http(s) with a plain host name only
std::string preconnect_script(const std::vector<WarmOrigin>& origins);
void warm_up_origins(WebKitWebContext* context, WebKitUserContentManager* scripts,
                     const std::vector<std::string>& urls);
// The spell checker's dictionaries are loaded at the user's first press or key in a text field (wkg_spelling.cpp).
void load_spelling_on_first_edit(WebKitWebContext* context, WebKitUserContentManager* scripts);
// The script world of the host's own scripts (InitScript::host_world), which pages cannot reach.
inline constexpr const char* host_script_world = "nimbo-host";
// The script that delivers an application event to a page of the application's own content.
std::string page_event_script(std::string_view event, const std::string& payload_json);  // wkg_bridge.cpp

}  // namespace fw::gtk
