// Start-up work kept off the first page's way: the origins whose connections are prepared while the loading page
// shows, a real engine opening that connection before any navigation asks for it, and the spell checker turned
// on only once a text field is first focused.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "framework/gtk/window/gtk_window.h"
#include "framework/platform.h"
#include "tests/unit/gtk/gtk_desktop_env.h"

namespace {

using gtk_test::pump_until;
using namespace std::chrono_literals;

TEST(WarmOrigin, KeepsOnlyTheOriginOfWebAddressesWithAPlainHost) {
    struct Case {
        const char* url;
        std::optional<std::pair<std::string, std::string>> expected;  // origin, host for the resolver
    };
    const Case cases[] = {
        {"https://www.nimbo.com/reminders?code=secret#x", {{"https://www.nimbo.com", "www.nimbo.com"}}},
        {"http://127.0.0.1:8443/a", {{"http://127.0.0.1:8443", "127.0.0.1"}}},
        {"https://[::1]:8443/", {{"https://[::1]:8443", "::1"}}},
        {"app://localhost/index.html", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"https:///no-host", std::nullopt},
        {"https://a%22b.example/", std::nullopt},  // a quote would end the script's string
        {"not a url", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto origin = fw::gtk::warm_origin(c.url);
        ASSERT_EQ(origin.has_value(), c.expected.has_value());
        if (!origin) continue;
        EXPECT_EQ(origin->origin, c.expected->first);
        EXPECT_EQ(origin->host, c.expected->second);
    }
}

TEST(WarmOrigin, TheScriptListsEveryOriginAsAString) {
    auto script =
        fw::gtk::preconnect_script({{"https://a.example", "a.example"}, {"https://b.example:444", "b.example"}});
    EXPECT_NE(script.find("([\"https://a.example\",\"https://b.example:444\"]);"), std::string::npos) << script;
    EXPECT_NE(script.find("location.protocol !== \"app:\""), std::string::npos);
}

fw::AppConfig test_config() {
    fw::AppConfig config;
    config.product_name = "Nimbo Test";
    config.identifier = "com.nimbo.reminders.test";
    config.assets = {{"/index.html", "text/html",
                      "<!DOCTYPE html><title>index</title><body style='background:#f5f5f7'>loading"
                      "<input id=f style='position:fixed;left:0;top:0;width:200px;height:40px'>"
                      "<button id=b style='position:fixed;left:0;top:100px;width:200px;height:40px'>b</button>"
                      "<div id=shadow style='position:fixed;left:0;top:200px;width:200px'></div></body>"}};
    return config;
}

class WarmStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        data_dir_ = std::filesystem::temp_directory_path() / ("nimbo-warm-test-" + std::to_string(getpid()));
        std::filesystem::remove_all(data_dir_);
        platform_ = fw::make_platform(test_config());
        // A server that takes connections and never answers: what reaches it shows what the engine opened.
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener_, 8), 0);
        ASSERT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        service_ = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/reminders";
    }
    void TearDown() override {
        if (window_) (void)window_->destroy();
        pump_until([] { return !g_main_context_pending(nullptr); }, 2s);
        close(listener_);
        std::error_code error;
        std::filesystem::remove_all(data_dir_, error);
    }

    void open(std::vector<std::string> warm_urls) {
        fw::WindowOptions options;
        options.label = "main";
        options.url = "index.html";
        options.width = 640;
        options.height = 480;
        options.visible = true;
        options.data_directory = data_dir_;
        options.warm_urls = std::move(warm_urls);
        options.handlers.on_page_load = [this](fw::Window&, const std::string& url, fw::PageLoadKind kind) {
            (kind == fw::PageLoadKind::started ? started_ : finished_).push_back(url);
        };
        auto created = platform_->create_window(options);
        ASSERT_TRUE(created) << created.error();
        window_ = *created;
    }

    bool connection_waiting() {
        pollfd waiting{listener_, POLLIN, 0};
        return poll(&waiting, 1, 0) == 1;
    }

    bool spelling_on() { return webkit_web_context_get_spell_checking_enabled(context()) != FALSE; }

    static void spelling_off() {
        WebKitWebContext* other = webkit_web_context_new();
        webkit_web_context_set_spell_checking_enabled(other, FALSE);
        g_object_unref(other);
    }

    // A real press and release of the first button at (x, y) of the web view, through GTK as the X server
    // would deliver it: the page sees a trusted event.
    void press_at(double x, double y) {
        GtkWidget* view = GTK_WIDGET(std::dynamic_pointer_cast<fw::gtk::GtkWebWindow>(window_)->web_view());
        GdkWindow* target = gtk_widget_get_window(view);
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(view)));
        for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
            GdkEvent* event = gdk_event_new(type);
            event->button.window = GDK_WINDOW(g_object_ref(target));
            event->button.send_event = FALSE;
            event->button.time = GDK_CURRENT_TIME;
            event->button.x = x;
            event->button.y = y;
            event->button.button = 1;
            gdk_event_set_device(event, pointer);
            gtk_main_do_event(event);
            gdk_event_free(event);
        }
        pump_until([] { return false; }, 1s);
    }

    WebKitWebContext* context() {
        return webkit_web_view_get_context(std::dynamic_pointer_cast<fw::gtk::GtkWebWindow>(window_)->web_view());
    }

    std::filesystem::path data_dir_;
    std::unique_ptr<fw::Platform> platform_;
    fw::WindowPtr window_;
    int listener_ = -1;
    std::string service_;
    std::vector<std::string> started_, finished_;
};

TEST_F(WarmStartTest, TheServiceIsConnectedToWhileTheLoadingPageShows) {
    open({service_});
    ASSERT_TRUE(pump_until([&] { return connection_waiting(); }, 20s)) << "no connection was opened ahead";
    // Nothing navigated there: the loading page is all the window has asked for.
    EXPECT_EQ(started_, std::vector<std::string>{"app://localhost/index.html"});
    EXPECT_EQ(window_->url(), "app://localhost/index.html");
}

TEST_F(WarmStartTest, WithoutAddressesToWarmNothingIsOpened) {
    open({});
    ASSERT_TRUE(pump_until([&] { return finished_.size() == 1; }, 20s));
    pump_until([] { return false; }, 1s);
    EXPECT_FALSE(connection_waiting());
}

TEST_F(WarmStartTest, SpellCheckingIsTurnedOnAtTheUsersFirstPressInATextField) {
    // The engine keeps the checker's state for the whole process: start from off, whatever ran before.
    spelling_off();
    open({});
    ASSERT_TRUE(pump_until([&] { return finished_.size() == 1; }, 20s));
    // Neither the page's load, nor a field focused by the page's own script (as autofocus does), nor a press of
    // a button loads the dictionaries; a page-world script finds no channel to ask with.
    ASSERT_TRUE(window_->eval("document.getElementById('f').focus();"
                              "try { window.webkit.messageHandlers.nimboEditing.postMessage(''); } catch (e) {}"));
    press_at(20, 120);
    EXPECT_FALSE(pump_until([&] { return spelling_on(); }, 2s));
    press_at(20, 20);
    ASSERT_TRUE(pump_until([&] { return spelling_on(); }, 20s)) << "a press in the text field did not turn spelling on";
    const gchar* const* languages = webkit_web_context_get_spell_checking_languages(context());
    ASSERT_NE(languages, nullptr);
    EXPECT_NE(languages[0], nullptr);
}

TEST_F(WarmStartTest, EditableElementsInsideShadowTreesCountToo) {
    // An open tree shows the pressed element in the event's path; a closed one hides it, and the first input
    // into it counts instead.
    for (const char* mode : {"open", "closed"}) {
        SCOPED_TRACE(mode);
        spelling_off();
        open({});
        ASSERT_TRUE(pump_until([&] { return finished_.size() == 1; }, 20s));
        ASSERT_TRUE(window_->eval(std::string("var root = document.getElementById('shadow').attachShadow({mode: '") +
                                  mode + "'}); root.innerHTML = '<div contenteditable=true id=e>x</div>';"
                                         "window.editor = root.getElementById('e'); editor.style.height = '40px';"));
        press_at(20, 220);
        if (std::string(mode) == "closed") {
            EXPECT_FALSE(pump_until([&] { return spelling_on(); }, 1s));
            ASSERT_TRUE(window_->eval("editor.focus(); document.execCommand('insertText', false, 'y');"));
        }
        EXPECT_TRUE(pump_until([&] { return spelling_on(); }, 20s));
        (void)window_->destroy();
        window_.reset();
        finished_.clear();
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new gtk_test::DesktopEnvironment);
    return RUN_ALL_TESTS();
}
