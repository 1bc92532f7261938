// The Linux platform: GTK main loop on the main thread, windows with WebKit web views, the facilities, and the
// ways the process ends.
#include <fcntl.h>
#include <gdk/gdkwayland.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "framework/gtk/gtk_backend_state.h"
#include "framework/gtk/gtk_facilities.h"
#include "framework/gtk/services/gtk_session_end.h"
#include "framework/gtk/services/gtk_single_instance.h"
#include "framework/gtk/services/gtk_url_opener_message_boxes.h"
#include "framework/gtk/system/gtk_desktop_proxy.h"
#include "framework/gtk/system/gtk_xdg_environment.h"
#include "framework/gtk/window/gtk_activation.h"
#include "framework/gtk/window/gtk_window.h"
#include "framework/guard.h"
#include "framework/platform_base.h"

namespace fw::gtk {

namespace {

std::string read_executable_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("/proc/self/exe") : path.string();
}

std::vector<std::string> read_command_line() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::string::size_type start = 0;
    while (start < all.size()) {
        auto end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

// On Wayland the compositor ties the window to its desktop file through the app id, which the toolkit takes from
// the program name when the window is first realised; the desktop file is named after the identifier. X11 keeps
// the executable's name in WM_CLASS, which the desktop file's StartupWMClass matches.
void name_the_app_for_wayland(const std::string& identifier) {
    if (GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) g_set_prgname(identifier.c_str());
}

Result<> ensure_gtk(const std::string& identifier) {
    static bool ready = [&] {
        if (!gtk_init_check(nullptr, nullptr)) return false;
        name_the_app_for_wayland(identifier);
        return true;
    }();
    if (!ready) return fail("cannot open the display");
    return {};
}

// Everything this process opened stays out of the new image; only the standard streams pass.
void close_on_exec_all() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        int fd = std::atoi(entry.path().filename().c_str());
        if (fd > 2) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

// A process that starts with children is the new image of a restart: they are the previous image's web engine
// helpers, which end once the exec closed their connections. Nothing else knows their ids, so without this they
// would stay behind as zombies for as long as the program runs. Called before this image starts any child of its
// own, so that no child of the web engine is watched here.
void reap_children_of_previous_image() {
    std::error_code error;
    const auto self = std::to_string(getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // "pid (name) state ppid ...": the name may hold spaces and parentheses, so read from its last ')'.
        auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::string state, parent;
        std::istringstream fields(text.substr(close + 1));
        if (!(fields >> state >> parent) || parent != self) continue;
        // Only digits passed the check above, but a number too large for an int must not end the start.
        auto pid = guarded(
            "[framework] reap", [&] { return std::stoi(name); }, 0);
        if (pid > 0)
            g_child_watch_add(
                pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
    }
}

class GtkPlatform final : public PlatformBase {
public:
    explicit GtkPlatform(const AppConfig& config)
        : PlatformBase(config), host_(std::make_shared<BackendState>()), argv_(read_command_line()),
          executable_(read_executable_path()) {
        host_->config = this->config();
        host_->exit = exit_state();
        host_->windows = window_registry();
        host_->ui_thread = std::this_thread::get_id();
    }

    Result<> init_impl(App app, const FacilityRequest& facilities) override {
        host_->app = app;
        host_->facilities = facilities;
        if (facilities.single_instance) claim_instance();
        if (auto gtk = ensure_gtk(host_->config->identifier); !gtk) return gtk;

        const auto& config = *host_->config;
        app.manage<MessageBoxes>(make_message_boxes(host_));
        app.manage<Appearance>(read_desktop_appearance());
        if (facilities.url_opener) {
            host_->opener = make_url_opener();
            app.manage<UrlOpener>(host_->opener);
        }
        if (facilities.notifications) app.manage<Notifier>(make_dbus_notifier(config.product_name));
        if (facilities.autostart)
            app.manage<Autostart>(
                make_xdg_autostart(config.identifier, config.product_name, facilities.autostart_args));
        return {};
    }

    [[noreturn]] void run(PlatformHooks hooks) override {
        host_->ui_thread = std::this_thread::get_id();
        host_->hooks = hooks;
        set_hooks(std::move(hooks));
        if (auto gtk = ensure_gtk(host_->config->identifier); !gtk) fail_setup(gtk.error());
        reap_children_of_previous_image();
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, on_exit_signal, this);
        // The session's end is one more exit request, heard early enough for the exit to finish its work.
        session_end_.start(host_->config->identifier, [this] { handle_exit_request(0); });
        g_idle_add_full(G_PRIORITY_HIGH, on_first_turn, this, nullptr);
        gtk_main();
        finish_impl(0);  // only if something quit the main loop directly
    }

    bool post(std::function<void()> task) override { return host_->post(std::move(task)); }
    bool is_ui_thread() const override { return host_->on_ui_thread(); }

    Result<WindowPtr> create_window_impl(const WindowOptions& options) override {
        if (auto gtk = ensure_gtk(host_->config->identifier); !gtk) return fail(gtk.error());
        auto created = GtkWebWindow::create(host_, options);
        if (!created) return fail(created.error());
        return WindowPtr(*created);
    }

    Result<TrayPtr> create_tray_impl(const TrayOptions& options) override {
        return create_status_notifier_tray(options);
    }

    std::string page_event_script_impl(std::string_view event, const std::string& payload_json) override {
        return page_event_script(event, payload_json);
    }

    void run_on_own_content_impl(Window& window, const std::string& script) override {
        auto& gtk_window = static_cast<GtkWebWindow&>(window);
        if (gtk_window.alive() && gtk_window.on_local_content()) gtk_window.run_script(script);
    }

    Result<std::filesystem::path> user_data_root() override {
        const char* dir = g_get_user_data_dir();
        if (!dir || !*dir) return fail("no user data folder");
        return std::filesystem::path(dir);
    }

    std::optional<std::filesystem::path> user_download_dir() override {
        const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
        if (!dir || !*dir) return std::nullopt;
        return std::filesystem::path(dir);
    }

    std::vector<std::string> args() override { return argv_; }
    updater::ProxyLookup desktop_proxies_impl() override { return &gtk::desktop_proxies; }

private:
    void claim_instance() {
        auto claim = claim_single_instance(host_->config->identifier, argv_,
                                           [this](SecondLaunch launch) { second_launch(std::move(launch)); });
        if (claim.role == InstanceRole::handed_over) {
            if (!claim.detail.empty()) std::fprintf(stderr, "[instance] %s\n", claim.detail.c_str());
            std::fflush(nullptr);
            _exit(0);
        }
        if (claim.role == InstanceRole::unavailable)
            std::fprintf(stderr, "[instance] running without single-instance check: %s\n", claim.detail.c_str());
    }

    // Launches that arrive before set-up has run wait for it: the handler expects the application's state.
    void second_launch(SecondLaunch launch) {
        if (!setup_done_) {
            pending_launches_.push_back(std::move(launch));
            return;
        }
        // Kept for the presentation the handler asks for, which may come a few turns of the loop later.
        offer_activation_token(std::move(launch.activation_token));
        if (host_->hooks.second_instance) host_->hooks.second_instance(std::move(launch.args), std::move(launch.cwd));
    }

    static gboolean on_first_turn(gpointer data) {
        auto* self = static_cast<GtkPlatform*>(data);
        self->run_setup();
        self->setup_done_ = true;
        guarded("[framework] pending launches", [self] {
            auto pending = std::move(self->pending_launches_);
            for (auto& launch : pending) self->second_launch(std::move(launch));
        });
        return G_SOURCE_REMOVE;
    }

    // A failed set-up leaves nothing to take down: whatever it made goes with the process.
    [[noreturn]] void end_after_failed_setup_impl(int code) override { _exit(code); }

    static gboolean on_exit_signal(gpointer data) {
        guarded("[framework] exit signal", [data] { static_cast<GtkPlatform*>(data)->handle_exit_request(0); });
        return G_SOURCE_CONTINUE;
    }

    // Windows and tray icons go away properly, so the web processes end and the desktop drops the icon.
    void tear_down() {
        exit_state()->ending = true;
        for (const auto& window : windows()) {
            auto& gtk_window = static_cast<GtkWebWindow&>(*window);
            if (gtk_window.alive()) gtk_widget_destroy(GTK_WIDGET(gtk_window.gtk_window()));
        }
        for (const auto& tray : trays()) (void)tray->set_visible(false);
        for (int turns = 0; turns < 200 && g_main_context_pending(nullptr); ++turns)
            g_main_context_iteration(nullptr, FALSE);
        session_end_.answer_before_exit();
        flush_session_bus();
        std::fflush(nullptr);
    }

    // _exit rather than exit: detached threads (the cookie poll, an update check) may still be running, and
    // static destructors under their feet would crash or deadlock the exit. Every stream is flushed and every
    // window gone by now; nothing of ours waits for atexit.
    [[noreturn]] void finish_impl(int code) override {
        tear_down();
        _exit(code);
    }

    [[noreturn]] void restart_impl() override {
        tear_down();
        release_single_instance();
        close_on_exec_all();
        std::vector<char*> argv;
        for (auto& arg : argv_) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // The path read at start, not /proc/self/exe: after an update swapped the bundle in place, that link
        // still names the old, deleted program, while the path now holds the new one.
        execv(executable_.c_str(), argv.data());
        std::fprintf(stderr, "restart: %s\n", std::strerror(errno));
        std::fflush(nullptr);
        _exit(1);
    }

    std::shared_ptr<BackendState> host_;
    std::vector<std::string> argv_;
    std::string executable_;
    SessionEndWatch session_end_;
    bool setup_done_ = false;
    std::vector<SecondLaunch> pending_launches_;
};

}  // namespace

bool BackendState::post(std::function<void()> task) {
    if (exit->ending) return false;
    post_to_main_context(std::move(task));
    return true;
}

void BackendState::forget_window(const GtkWebWindow* window) { windows->remove(window); }

void post_to_main_context(std::function<void()> task) {
    auto run = [](gpointer data) -> gboolean {
        guarded("[framework] posted task", [data] { (*static_cast<std::function<void()>*>(data))(); });
        return G_SOURCE_REMOVE;
    };
    auto drop = [](gpointer data) { delete static_cast<std::function<void()>*>(data); };
    g_idle_add_full(G_PRIORITY_DEFAULT, run, new std::function<void()>(std::move(task)), drop);
}

}  // namespace fw::gtk

namespace fw {

std::unique_ptr<Platform> make_platform(const AppConfig& config) {
    // First, while this is the only thread: GLib keeps the folders it reads from the environment for good.
    gtk::ignore_invalid_xdg_directories();
    return std::make_unique<gtk::GtkPlatform>(config);
}

}  // namespace fw
