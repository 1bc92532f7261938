// The top-level window: creation, frame, and the window operations of the port.
#include "framework/gtk/window/gtk_window.h"

#include <gdk/gdkx.h>

#include <cstdio>

#include "framework/dev/dev_switches.h"
#include "framework/gtk/system/gtk_memory_release.h"
#include "framework/gtk/window/gtk_find_bar.h"
#include "framework/gtk/window/gtk_out_of_reach.h"
#include "framework/guard.h"

namespace fw::gtk {

namespace {

std::string resolve_url(const std::string& url) { return web::own_content_address(own_origin, url); }

void delete_token(gpointer data, GClosure*) { delete static_cast<WindowToken*>(data); }

// A window without a system frame that still casts a shadow: GTK draws the shadow itself when the window has a
// client-side frame, so an invisible title bar turns that frame on. Only worth it where a compositor runs.
GtkWidget* make_invisible_titlebar() {
    GtkWidget* bar = gtk_event_box_new();
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "* { min-height: 0; padding: 0; margin: 0; border: 0; background: none; }",
                                    -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(bar), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_widget_set_size_request(bar, -1, 0);
    gtk_widget_show(bar);
    return bar;
}

}  // namespace

gulong connect_with_token(gpointer instance, const char* signal, GCallback callback,
                          const std::shared_ptr<GtkWebWindow>& window) {
    return g_signal_connect_data(instance, signal, callback, new WindowToken(window), delete_token, GConnectFlags{});
}

std::shared_ptr<GtkWebWindow> live_window(gpointer token) {
    auto window = static_cast<WindowToken*>(token)->lock();
    return window && window->alive() ? window : nullptr;
}

GtkWebWindow::GtkWebWindow(std::shared_ptr<BackendState> host, const WindowOptions& options)
    : host_(std::move(host)),
      ui_{[host = host_.get()] { return host->on_ui_thread(); },
          [host = host_.get()](std::function<void()> task) { return host->post(std::move(task)); }},
      label_(options.label),
      handlers_(options.handlers),
      notification_origins_(options.notification_origins) {}

GtkWebWindow::~GtkWebWindow() {
    if (drag_.unclaimed_press) gdk_event_free(drag_.unclaimed_press);
    if (paint_watcher_) webkit_user_script_unref(paint_watcher_);
    if (context_) g_object_unref(context_);
}

Result<std::shared_ptr<GtkWebWindow>> GtkWebWindow::create(std::shared_ptr<BackendState> host,
                                                           const WindowOptions& options) {
    std::shared_ptr<GtkWebWindow> window(new GtkWebWindow(std::move(host), options));
    if (auto built = window->build(options); !built) return fail(built.error());
    return window;
}

Result<> GtkWebWindow::build(const WindowOptions& options) {
    auto context = make_web_context(options);
    if (!context) return fail(context.error());
    context_ = *context;
    register_app_scheme(context_, host_->config);

    auto self = shared_from_this();
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), options.width, options.height);
    gtk_window_set_resizable(GTK_WINDOW(window_), options.resizable);
    if (auto& icon = host_->config->default_window_icon; icon && icon->rgba.size() == icon->width * icon->height * 4) {
        GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(icon->width),
                                                      int(icon->height), int(icon->width * 4));
        gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
        g_object_unref(pixbuf);
        g_bytes_unref(bytes);
    }

    view_ = make_web_view(self, context_, options);
    // Connected before anything that may stop a press or key (the title bar's drag, the shortcut keys), so that
    // every one the user makes is seen.
    connect_with_token(view_, "button-press-event", G_CALLBACK(on_user_input), self);
    connect_with_token(window_, "key-press-event", G_CALLBACK(on_user_input), self);
    // What the context hands to a web process when it starts (the notification grants among them) is in place
    // before the first page is asked for.
    attach_downloads(self);
    attach_page_notifications(self, context_);
    // A loading page gets a view of its own over the window's view, which loads what the program asks for
    // meanwhile beneath it (wkg_first_paint.cpp). The first page is asked for before the rest of the window is put
    // together, so that the engine starts its web process now and the two build in parallel; its events come from
    // the main loop, after this returns.
    if (!options.url.empty() && options.url_is_loading_page) {
        loading_view_ = make_loading_view(self, view_, options);
        connect_with_token(loading_view_, "button-press-event", G_CALLBACK(on_user_input), self);
        cover_begin(cover_);
        webkit_web_view_load_uri(loading_view_, resolve_url(options.url).c_str());
        dev::startup_mark("first page requested");
    } else if (!options.url.empty()) {
        load_now(resolve_url(options.url));
        dev::startup_mark("first page requested");
    }
    gtk_widget_show(GTK_WIDGET(view_));
    GtkWidget* content = wrap_with_find_bar(view_, &find_bar_);
    gtk_widget_show(content);
    if (loading_view_) {
        // Both views are drawn, the loading page's over the other: the one beneath paints its frames as a shown
        // page does, which a stack's hidden page would not.
        GtkWidget* cover = gtk_overlay_new();
        gtk_container_add(GTK_CONTAINER(cover), content);
        gtk_overlay_add_overlay(GTK_OVERLAY(cover), GTK_WIDGET(loading_view_));
        gtk_widget_show(GTK_WIDGET(loading_view_));
        gtk_widget_show(cover);
        content = cover;
    }
    gtk_container_add(GTK_CONTAINER(window_), options.resizable ? wrap_with_resize_edges(self, content) : content);
    attach_offline_page(self, options.offline_page);
    attach_window_drag(self);
    if (loading_view_) attach_window_drag_presses(self, loading_view_);
    attach_memory_release(self);
    attach_shortcut_keys(self);

    decorations_ = options.decorations;
    shadow_ = options.shadow;
    apply_frame();
    connect_with_token(window_, "window-state-event", G_CALLBACK(on_state_signal), self);
    connect_with_token(window_, "destroy", G_CALLBACK(on_destroy_signal), self);
    connect_with_token(window_, "delete-event", G_CALLBACK(on_delete_signal), self);
    connect_with_token(window_, "focus-in-event", G_CALLBACK(on_focus_signal), self);
    connect_with_token(window_, "focus-out-event", G_CALLBACK(on_focus_signal), self);

    if (options.visible) gtk_widget_show(window_);
    return {};
}

void GtkWebWindow::apply_frame() {
    GtkWindow* window = gtk_window();
    bool realized = gtk_widget_get_realized(window_);
    bool composited = gdk_screen_is_composited(gtk_widget_get_screen(window_));
    if (decorations_) {
        if (!realized) gtk_window_set_titlebar(window, nullptr);
        gtk_window_set_decorated(window, TRUE);
    } else if (shadow_ && composited && !realized) {
        gtk_window_set_titlebar(window, make_invisible_titlebar());
        gtk_window_set_decorated(window, TRUE);
    } else if (!shadow_ && !realized) {
        gtk_window_set_titlebar(window, nullptr);
        gtk_window_set_decorated(window, FALSE);
    } else {
        // Realized: only the system frame can still change; an invisible title bar stays for the shadow.
        gtk_window_set_decorated(window, shadow_ && gtk_window_get_titlebar(window) ? TRUE : FALSE);
    }
    update_resize_edges(*this);
}

void GtkWebWindow::on_destroyed() {
    if (above_timeout_) g_source_remove(std::exchange(above_timeout_, 0));
    if (cover_timer_) g_source_remove(std::exchange(cover_timer_, 0));
    cover_drop(cover_);
    loading_view_ = nullptr;  // destroyed with the window's widgets
    if (drag_.unclaimed_press) gdk_event_free(std::exchange(drag_.unclaimed_press, nullptr));
    drag_.edges = nullptr;
    find_bar_ = nullptr;
    window_ = nullptr;
    view_ = nullptr;
    auto self = shared_from_this();
    host_->forget_window(this);
    if (host_->hooks.window_event) {
        WindowEvent event{WindowEventKind::destroyed, false, {}};
        host_->hooks.window_event(*self, event);
    }
}

void GtkWebWindow::on_destroy_signal(GtkWidget*, gpointer token) {
    guarded("[gtk] window destroyed", [&] {
        if (auto window = live_window(token)) window->on_destroyed();
    });
}

gboolean GtkWebWindow::on_delete_signal(GtkWidget*, GdkEvent*, gpointer token) {
    return guarded(
        "[gtk] window close request",
        [&]() -> gboolean {
            auto window = live_window(token);
            if (!window || !window->host_->hooks.window_event) return FALSE;
            auto prevented = std::make_shared<bool>(false);
            WindowEvent event{WindowEventKind::close_requested, false, [prevented] { *prevented = true; }};
            window->host_->hooks.window_event(*window, event);
            return *prevented ? TRUE : FALSE;  // FALSE lets GTK destroy the window
        },
        TRUE);  // a close request whose handling failed keeps the window, as the main window's handler would
}

gboolean GtkWebWindow::on_focus_signal(GtkWidget*, GdkEventFocus* event, gpointer token) {
    guarded("[gtk] window focus", [&] {
        auto window = live_window(token);
        if (window && window->host_->hooks.window_event) {
            WindowEvent focus{WindowEventKind::focused, event->in != 0, {}};
            window->host_->hooks.window_event(*window, focus);
        }
    });
    return FALSE;
}

Reach<GtkWebWindow> GtkWebWindow::reach() {
    return [weak = weak_from_this()]() -> std::shared_ptr<GtkWebWindow> {
        auto window = weak.lock();
        return window && window->alive() ? window : nullptr;
    };
}

Result<> GtkWebWindow::on_ui(std::function<void(GtkWebWindow&)> op) { return run_or_post(ui_, reach(), std::move(op)); }

Result<> GtkWebWindow::show() {
    return on_ui([](GtkWebWindow& w) { w.show_now(); });
}
Result<> GtkWebWindow::hide() {
    return on_ui([](GtkWebWindow& w) {
        if (gtk_widget_get_visible(w.window_) && minimise_instead_of_hiding(w.gtk_window(), *w.host_)) return;
        if (gtk_widget_get_visible(w.window_)) {
            int x = 0, y = 0;
            gtk_window_get_position(w.gtk_window(), &x, &y);
            w.kept_position_ = std::pair{x, y};
        }
        gtk_widget_hide(w.window_);
    });
}

Result<> GtkWebWindow::minimize() {
    return on_ui([](GtkWebWindow& w) { gtk_window_iconify(w.gtk_window()); });
}
Result<> GtkWebWindow::unminimize() {
    return on_ui([](GtkWebWindow& w) { gtk_window_deiconify(w.gtk_window()); });
}
Result<> GtkWebWindow::maximize() {
    return on_ui([](GtkWebWindow& w) { gtk_window_maximize(w.gtk_window()); });
}
Result<> GtkWebWindow::unmaximize() {
    return on_ui([](GtkWebWindow& w) { gtk_window_unmaximize(w.gtk_window()); });
}

Result<bool> GtkWebWindow::is_maximized() {
    return read_on_ui<bool>(ui_, reach(),
                            [](GtkWebWindow& w) { return bool(gtk_window_is_maximized(w.gtk_window())); });
}

Result<bool> GtkWebWindow::is_visible() {
    return read_on_ui<bool>(ui_, reach(), [](GtkWebWindow& w) { return bool(gtk_widget_get_visible(w.window_)); });
}

// Focus-stealing prevention compares time stamps: presenting with the action's time raises and focuses.
Result<> GtkWebWindow::set_focus() {
    return on_ui([](GtkWebWindow& w) { w.present_now(); });
}

Result<> GtkWebWindow::bring_to_front() {
    return on_ui([](GtkWebWindow& w) {
        gtk_window_deiconify(w.gtk_window());
        w.present_now();
    });
}

Result<> GtkWebWindow::set_always_on_top(bool on) {
    return on_ui([on](GtkWebWindow& w) { w.keep_above(on); });
}

Result<> GtkWebWindow::set_decorations(bool on) {
    return on_ui([on](GtkWebWindow& w) {
        w.decorations_ = on;
        w.apply_frame();
    });
}

Result<> GtkWebWindow::set_shadow(bool on) {
    return on_ui([on](GtkWebWindow& w) {
        w.shadow_ = on;
        w.apply_frame();
    });
}

Result<> GtkWebWindow::set_background_color(Rgba colour) {
    return on_ui([colour](GtkWebWindow& w) {
        char css[96];
        // GTK's CSS parser wants a '.' decimal separator whatever the locale says.
        char alpha[G_ASCII_DTOSTR_BUF_SIZE];
        g_ascii_formatd(alpha, sizeof alpha, "%.4f", colour.a / 255.0);
        std::snprintf(css, sizeof css, "window { background-color: rgba(%d,%d,%d,%s); }", colour.r, colour.g,
                      colour.b, alpha);
        auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(w.window_), "nimbo-background"));
        if (!provider) {
            provider = gtk_css_provider_new();
            gtk_style_context_add_provider(gtk_widget_get_style_context(w.window_), GTK_STYLE_PROVIDER(provider),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
            g_object_set_data_full(G_OBJECT(w.window_), "nimbo-background", provider, g_object_unref);
        }
        gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    });
}

Result<> GtkWebWindow::set_webview_background_color(Rgba colour) {
    return on_ui([colour](GtkWebWindow& w) {
        GdkRGBA rgba{colour.r / 255.0, colour.g / 255.0, colour.b / 255.0, colour.a / 255.0};
        webkit_web_view_set_background_color(w.view_, &rgba);
        if (w.loading_view_) webkit_web_view_set_background_color(w.loading_view_, &rgba);
    });
}

Result<> GtkWebWindow::set_native_opacity(std::uint8_t alpha) {
    return on_ui([alpha](GtkWebWindow& w) { gtk_widget_set_opacity(w.window_, alpha / 255.0); });
}

Result<> GtkWebWindow::destroy() {
    return on_ui([](GtkWebWindow& w) { gtk_widget_destroy(w.window_); });
}

Result<> GtkWebWindow::eval(const std::string& script) {
    return on_ui([script](GtkWebWindow& w) { w.run_script(script); });
}

void GtkWebWindow::run_script(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_, script.data(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

Result<> GtkWebWindow::navigate(const std::string& url) {
    return on_ui([url = resolve_url(url)](GtkWebWindow& w) {
        if (w.cover_.covering) dev::startup_mark("service requested");
        w.load_now(url);
    });
}

Result<> GtkWebWindow::reload() {
    return on_ui([](GtkWebWindow& w) { webkit_web_view_reload(w.view_); });
}

Result<> GtkWebWindow::set_zoom(double level) {
    if (!(level > 0)) return fail("zoom level must be positive");
    // The engine keeps the level across the page's navigations.
    return on_ui([level](GtkWebWindow& w) {
        webkit_web_view_set_zoom_level(w.view_, level);
        if (w.loading_view_) webkit_web_view_set_zoom_level(w.loading_view_, level);
    });
}

void GtkWebWindow::load_now(const std::string& url) {
    if (!view_) return;
    asked_url_ = url;
    webkit_web_view_load_uri(view_, url.c_str());
}

std::string GtkWebWindow::url() {
    std::lock_guard lock(url_lock_);
    return current_url_;
}

void GtkWebWindow::note_url(const char* uri) {
    std::lock_guard lock(url_lock_);
    current_url_ = uri ? uri : "";
}

gboolean GtkWebWindow::on_user_input(GtkWidget*, GdkEvent* event, gpointer token) {
    guarded("[webview] user input", [&] {
        auto window = live_window(token);
        if (!window) return;
        // Modifier keys alone act on nothing; a page could not tell them from a press it asked the user for.
        if (event->type == GDK_KEY_PRESS && event->key.is_modifier) return;
        auto ticks = InputClock::now().time_since_epoch().count();
        window->last_input_ticks_.store(ticks == 0 ? 1 : ticks);
    });
    return FALSE;  // the press or key goes on to the page
}

UserInput GtkWebWindow::user_input() {
    UserInput input;
    input.observed = true;
    if (auto ticks = last_input_ticks_.load(); ticks != 0)
        input.last = InputClock::time_point(InputClock::duration(ticks));
    return input;
}

bool GtkWebWindow::on_local_content() const {
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    return uri && web::is_own_content(own_origin, uri);
}

void GtkWebWindow::note_new_window_decision(const std::string& url) {
    pending_new_window_ = url;
    pending_new_window_at_ = g_get_monotonic_time();
}

bool GtkWebWindow::consume_new_window_decision(const std::string& url) {
    constexpr gint64 kWindowUs = 2'000'000;  // the request follows its decision within one round trip
    bool same = url == pending_new_window_ && g_get_monotonic_time() - pending_new_window_at_ < kWindowUs;
    pending_new_window_.clear();
    return same;
}

}  // namespace fw::gtk
