// A real window with a WebKit web view under Xvfb: the application's own content, scripts, navigation
// decisions and the cookie store of the profile folder.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <optional>
#include <thread>

#include "framework/gtk/window/gtk_window.h"
#include "framework/platform.h"
#include "tests/unit/gtk/gtk_desktop_env.h"
#include "tests/unit/gtk/gtk_file_server.h"

namespace {

using gtk_test::pump_until;
using namespace std::chrono_literals;

// Drives a real web view through the window interface and checks the outcome from both sides: what
// the handlers were told and what the engine itself reports. The fixture makes a platform and an
// empty profile folder for each test; open creates the window and wires its handlers to the
// fixture's logs. Loads, scripts and events are asynchronous, so a test starts an action and then
// turns the main loop with pump_until until its effect shows. Cookie calls run on a worker through
// off_ui, since the UI thread has to keep turning the loop to serve them.
constexpr std::string_view kIndex = "<!DOCTYPE html><html><head><title>index</title></head><body>hi</body></html>";
constexpr std::string_view kData = "{\"ok\":true}";
// The link asks for a new window. Names under `.invalid` are reserved and never resolve, so the
// test cannot reach a real site.
constexpr std::string_view kLinks =
    "<!DOCTYPE html><title>links</title><a id=blank target=_blank href='https://example.invalid/blank'>x</a>";
// Written to a file for the local server and compared with the saved download.
constexpr std::string_view kFile = "downloaded bytes";
// A loading page that records in its title when its first frame has been drawn (a second animation frame runs
// only after the first was painted).
constexpr std::string_view kLoading =
    "<!DOCTYPE html><title>loading</title><body style='background:#f5f5f7'><script>"
    "requestAnimationFrame(() => requestAnimationFrame(() => { document.title = 'painted'; }));</script>";

// Each asset is a path, a media type and its content. The contents are views of constants with
// static storage, so they stay valid for as long as the platform uses them.
fw::AppConfig test_config() {
    fw::AppConfig config;
    config.product_name = "Nimbo Test";
    config.identifier = "com.nimbo.reminders.test";
    config.assets = {{"/index.html", "text/html", kIndex}, {"/data.json", "application/json", kData},
                     {"/links.html", "text/html", kLinks}, {"/loading.html", "text/html", kLoading}};
    return config;
}

// Page load reports in the order they arrived. Tests that open several windows clear it between
// rounds so that the counts start from zero again.
struct Loads {
    std::vector<std::pair<std::string, fw::PageLoadKind>> events;
    // Counts loads that ended, not loads that succeeded: an unknown path answered with 404 and a
    // load the network stack gave up on are both counted.
    int finished() const {
        return int(std::count_if(events.begin(), events.end(),
                                 [](const auto& e) { return e.second == fw::PageLoadKind::finished; }));
    }
};

// The window's handlers capture the fixture, so TearDown destroys the window while the members
// they write to still exist. window_ is declared after platform_ and is therefore released before
// it.
class GtkWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        data_dir_ = std::filesystem::temp_directory_path() / ("nimbo-gtk-test-" + std::to_string(getpid()));
        // A folder left by an earlier process with the same id would bring its cookies into this
        // test.
        std::filesystem::remove_all(data_dir_);
        platform_ = fw::make_platform(test_config());
    }
    void TearDown() override {
        // window_ is null when a test already destroyed and released its window, which keeps it
        // from being destroyed twice.
        if (window_) (void)window_->destroy();
        pump_until([] { return !g_main_context_pending(nullptr); }, 2s);
        // The engine's helper processes may still be writing into the profile for a moment after the window
        // is gone: retry rather than fail the test on its clean-up.
        std::error_code error;
        // At most ten attempts, each failed one followed by a second of waiting. If the folder
        // still cannot be removed it stays, and the test result is unaffected.
        for (int attempt = 0; attempt < 10; ++attempt) {
            std::filesystem::remove_all(data_dir_, error);
            if (!error) break;
            // A condition that never holds makes pump_until a pause that still turns the loop,
            // which a plain sleep would not do.
            pump_until([] { return false; }, 1s);
        }
    }

    // Opens the window labelled "main" and keeps it in window_. It returns null on failure, after
    // recording it, because ASSERT macros cannot be used in a function that returns a value;
    // callers assert on the result. The page has usually not loaded yet when this returns.
    fw::WindowPtr open(std::function<bool(const std::string&)> on_navigation = nullptr,
                       fw::WebviewHandlers extra = {}, std::string url = "index.html", bool visible = false,
                       bool loading_page = false) {
        fw::WindowOptions options;
        // Goes first, because on_navigation and on_page_load are set on top of it further down:
        // those two in `extra` would be replaced, the others are kept.
        options.handlers = std::move(extra);
        options.label = "main";
        options.url = std::move(url);
        options.url_is_loading_page = loading_page;
        options.title = "Nimbo Test";
        options.width = 640;
        options.height = 480;
        options.visible = visible;
        options.data_directory = data_dir_;
        // The second script pushes onto the array the first one creates, so they must run in this
        // order. A top-level page then ends up with "all,top".
        options.init_scripts = {{"window.__order = ['all'];", true}, {"window.__order.push('top');", false}};
        // Logs every address it is asked about before deciding, so a test can tell a refused
        // navigation from one that never reached the handler. Without a decision function
        // everything is allowed.
        options.handlers.on_navigation = [this, on_navigation](const std::string& url) {
            navigations_.push_back(url);
            return on_navigation ? on_navigation(url) : true;
        };
        options.handlers.on_page_load = [this](fw::Window&, const std::string& url, fw::PageLoadKind kind) {
            loads_.events.emplace_back(url, kind);
            if (on_load_) on_load_(url, kind);
        };
        auto created = platform_->create_window(options);
        EXPECT_TRUE(created) << created.error();
        window_ = created ? *created : nullptr;
        return window_;
    }

    // Needs an open window, as the cast is dereferenced unchecked. The reference outlives the
    // temporary pointer because window_ also holds the object.
    fw::gtk::GtkWebWindow& gtk() { return *std::dynamic_pointer_cast<fw::gtk::GtkWebWindow>(window_); }
    WebKitWebView* view() { return gtk().web_view(); }

    // Runs `script` through the port's eval and reads its answer back through the page title.
    std::string ask_page(const std::string& expression) {
        // The expression's result becomes the page title, and any title other than "" and "index"
        // counts as the answer. So this works on the index page, for an expression that yields
        // neither of those, and once per load: a second call would find the first answer still in
        // place. On a timeout the last title seen is returned.
        EXPECT_TRUE(window_->eval("document.title = String(" + expression + ");"));
        std::string title;
        pump_until([&] {
            const char* now = webkit_web_view_get_title(view());
            title = now ? now : "";
            return !title.empty() && title != "index";
        });
        return title;
    }

    // Runs a cookie call on a worker thread while this (UI) thread turns the loop.
    template <class F>
    auto off_ui(F call) {
        // The async policy forces a real thread; a deferred call would run inside get() on the UI
        // thread. Captures by reference are fine in `call`, since get() does not return before it
        // has finished.
        auto future = std::async(std::launch::async, call);
        pump_until([&] { return future.wait_for(0s) == std::future_status::ready; }, 20s);
        return future.get();
    }

    std::filesystem::path data_dir_;
    std::unique_ptr<fw::Platform> platform_;
    fw::WindowPtr window_;
    std::vector<std::string> navigations_;
    Loads loads_;
    std::function<void(const std::string&, fw::PageLoadKind)> on_load_;
};

TEST_F(GtkWindowTest, ServesTheOwnContentWithItsMediaTypeAndRunsScripts) {
    auto window = open();
    ASSERT_TRUE(window);
    ASSERT_TRUE(pump_until([&] { return loads_.finished() == 1; }));
    EXPECT_EQ(window->url(), "app://localhost/index.html");
    EXPECT_EQ(loads_.events.front(), std::make_pair(std::string("app://localhost/index.html"), fw::PageLoadKind::started));

    // Asks the engine for the response of the page itself, so the media type and status are those
    // the engine received, not those in the configuration.
    WebKitURIResponse* response = webkit_web_resource_get_response(webkit_web_view_get_main_resource(view()));
    EXPECT_STREQ(webkit_uri_response_get_mime_type(response), "text/html");
    EXPECT_EQ(webkit_uri_response_get_status_code(response), 200u);
    // One string covers three facts: the document was parsed as HTML, the app scheme counts as a
    // secure context, and both init scripts ran in order in the top frame.
    EXPECT_EQ(ask_page("document.contentType + ' ' + window.isSecureContext + ' ' + window.__order.join(',')"),
              "text/html true all,top");
}

// The page sits in the find bar's overlay, inside the resize edges' overlay: hiding the edges must never hide it.
TEST_F(GtkWindowTest, ThePageStaysShownWithAndWithoutItsOwnResizeEdges) {
    auto window = open();
    ASSERT_TRUE(window);
    // Walks from the web view up through its parents, since one hidden container is enough to hide
    // the page. The window itself is left out because the test opens it hidden.
    auto page_shown = [&] {
        for (GtkWidget* w = GTK_WIDGET(view()); w; w = gtk_widget_get_parent(w))
            if (!GTK_IS_WINDOW(w) && !gtk_widget_get_visible(w)) return false;
        return true;
    };
    EXPECT_TRUE(page_shown()) << "with a system frame";
    // Goes to no frame, back to a system frame and to no frame again, so both directions of the
    // switch are covered.
    for (bool decorations : {false, true, false}) {
        ASSERT_TRUE(window->set_decorations(decorations));
        EXPECT_TRUE(page_shown()) << "decorations " << decorations;
    }
}

TEST_F(GtkWindowTest, ZoomAndReloadReachTheEngine) {
    auto window = open();
    ASSERT_TRUE(window);
    ASSERT_TRUE(pump_until([&] { return loads_.finished() == 1; }));
    ASSERT_TRUE(window->set_zoom(1.5));
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view()), 1.5);
    // Zero and NaN must be refused without touching the level, which the check below finds still
    // at 1.5.
    EXPECT_FALSE(window->set_zoom(0.0));
    EXPECT_FALSE(window->set_zoom(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view()), 1.5);

    ASSERT_TRUE(window->reload());
    ASSERT_TRUE(pump_until([&] { return loads_.finished() == 2; }));
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view()), 1.5) << "the level outlives the page";
}

TEST_F(GtkWindowTest, OwnContentFetchesItsAssetsAndUnknownPathsAre404) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(pump_until([&] { return loads_.finished() == 1; }));
    ASSERT_TRUE(window_->eval(
        "Promise.all([fetch('/data.json'), fetch('/missing.js'), fetch('app://elsewhere/index.html').catch(e => null)])"
        ".then(([a, b, c]) => a.json().then(j => { document.title = [a.headers.get('content-type'), j.ok, b.status,"
        " c ? c.status : 'refused'].join(' '); }));"));
    std::string title;
    ASSERT_TRUE(pump_until([&] {
        // The title can be null, and a std::string must not be assigned a null pointer.
        title = webkit_web_view_get_title(view()) ?: "";
        return title != "index" && !title.empty();
    }));
    EXPECT_EQ(title, "application/json true 404 refused");  // another host is another origin

    ASSERT_TRUE(window_->navigate("app://elsewhere/index.html"));
    ASSERT_TRUE(pump_until([&] { return loads_.finished() == 2; }));
    WebKitURIResponse* response = webkit_web_resource_get_response(webkit_web_view_get_main_resource(view()));
    EXPECT_EQ(webkit_uri_response_get_status_code(response), 404u);
}

TEST_F(GtkWindowTest, CancelledNavigationNeverStartsLoading) {
    ASSERT_TRUE(open([](const std::string& url) { return url.find("blocked") == std::string::npos; }));
    ASSERT_TRUE(pump_until([&] { return loads_.finished() == 1; }));
    ASSERT_TRUE(window_->navigate("app://localhost/index.html?blocked"));
    // Also marks the end of the wait: once this second navigation has finished, a load of the
    // blocked one would have left its events in the log.
    ASSERT_TRUE(window_->navigate("app://localhost/index.html?allowed"));
    ASSERT_TRUE(pump_until([&] { return loads_.finished() == 2; }));

    // Proves that the handler was asked about the address, so its absence from the load events
    // below comes from the refusal.
    EXPECT_NE(std::find(navigations_.begin(), navigations_.end(), "app://localhost/index.html?blocked"),
              navigations_.end());
    for (const auto& [url, kind] : loads_.events) EXPECT_EQ(url.find("blocked"), std::string::npos) << url;
    EXPECT_EQ(window_->url(), "app://localhost/index.html?allowed");
}

// A loading page covers the window's view in a view of its own while the window's view loads the next page beneath
// it, asked for at once, and goes only once that page is on the screen: drawn, or (hidden, nothing is drawn)
// loaded. Both views report their loads, the window's address following the loading page until the other has one.
TEST_F(GtkWindowTest, ALoadingPageCoversTheNextPageLoadingBeneathItUntilThatIsDrawn) {
    for (bool visible : {true, false}) {
        SCOPED_TRACE(visible ? "shown" : "hidden");
        loads_ = {};
        // Stays empty if the next page never starts, so the comparison with true further down
        // fails for "never started" as well as for "not covered". Only the first start is
        // recorded.
        std::optional<bool> covered_when_next_started;
        on_load_ = [&](const std::string& url, fw::PageLoadKind kind) {
            if (url.ends_with("/links.html") && kind == fw::PageLoadKind::started && !covered_when_next_started)
                covered_when_next_started = gtk().loading_view() != nullptr;
        };
        ASSERT_TRUE(open(nullptr, {}, "loading.html", visible, true));
        // The cover must exist as soon as the window is created, before the loop has turned.
        ASSERT_NE(gtk().loading_view(), nullptr);
        EXPECT_EQ(window_->url(), "app://localhost/loading.html");
        ASSERT_TRUE(window_->navigate("links.html"));
        const std::pair<std::string, fw::PageLoadKind> next_loaded{"app://localhost/links.html",
                                                                   fw::PageLoadKind::finished};
        // Waits for both conditions, because the end of the load alone does not lift the cover of
        // a shown window: that also takes a drawn frame.
        ASSERT_TRUE(pump_until([&] { return std::ranges::count(loads_.events, next_loaded) && !gtk().loading_view(); },
                               20s));
        EXPECT_EQ(covered_when_next_started, true) << "the next page began loading under the cover";
        EXPECT_EQ(window_->url(), "app://localhost/links.html");
        EXPECT_TRUE(pump_until([&] { return g_strcmp0(webkit_web_view_get_title(view()), "links") == 0; }));
        // The loading page's load is reported too; a page beneath that came first may have ended it unfinished.
        EXPECT_EQ(std::ranges::count(loads_.events, std::make_pair(std::string("app://localhost/loading.html"),
                                                                   fw::PageLoadKind::started)),
                  1);
        // The two views report into one log, so a load passed on twice would show here as a count
        // of 2.
        EXPECT_EQ(std::ranges::count(loads_.events, next_loaded), 1);
        // The callback refers to a local of this round, so it is dropped before the window is torn
        // down and the local goes away.
        on_load_ = nullptr;
        (void)window_->destroy();
        // The next round opens a window with the same label, which is refused while the old one
        // exists, so its destruction is given turns of the loop to complete.
        pump_until([] { return !g_main_context_pending(nullptr); }, 2s);
        window_ = nullptr;
    }
}

// A server that takes the connection and never answers: the network stack gives up on the load and reports it as
// cancelled. The page on screen stays; the engine's error page ("Operation was cancelled") never replaces it.
TEST_F(GtkWindowTest, ALoadGivenUpAsCancelledLeavesThePageOnScreen) {
    int silent = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at zero, so the kernel picks a free one; getsockname reads it back for the
    // address below.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // accept is never called. The kernel completes connections for a listening socket by itself,
    // so the client connects and then waits in vain for an answer to its TLS greeting.
    ASSERT_EQ(listen(silent, 8), 0);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string held = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/reminders";

    // A page of the window's own view, and a loading page over a view that has shown nothing yet: the cover stays.
    for (bool loading_page : {false, true}) {
        SCOPED_TRACE(loading_page ? "loading page" : "first page");
        loads_ = {};
        ASSERT_TRUE(open(nullptr, {}, "index.html", false, loading_page));
        ASSERT_TRUE(pump_until([&] { return loads_.finished() == 1; }));
        ASSERT_TRUE(window_->navigate(held));
        // The held load starts, and ends (as failed) when the network stack gives up on it.
        ASSERT_TRUE(pump_until([&] { return loads_.events.size() == 3; }, 20s));
        // The three events are the start and finish of index.html and the start of the held load,
        // which is therefore at index 2.
        ASSERT_EQ(loads_.events.at(2), std::make_pair(held, fw::PageLoadKind::started));
        if (loading_page) {
            // The loading page's own navigations (its title bar's presses) are decided by what it shows, not by
            // the web address the view beneath is on its way to.
            EXPECT_TRUE(gtk().may_load_own_content("app://localhost/data.json", gtk().loading_view()));
            EXPECT_FALSE(gtk().may_load_own_content("app://localhost/data.json", view()));
        }
        // How long this takes is up to the network stack, hence the long limit. The failed load is
        // reported as finished, which raises the count from 1 to 2.
        ASSERT_TRUE(pump_until([&] { return loads_.finished() == 2; }, 40s));
        pump_until([] { return false; }, 2s);  // room for an error page to load, were one coming

        // Two loads with a start and a finish each make four events; a page loaded in their place
        // would add more.
        EXPECT_EQ(loads_.events.size(), 4u) << "a page replaced the loading page: " << loads_.events.back().first;
        // In the loading page round the page to look at is the cover, as the view beneath has
        // shown nothing.
        WebKitWebView* shown = loading_page ? gtk().loading_view() : view();
        ASSERT_NE(shown, nullptr) << "the loading page was taken away over an empty view";
        EXPECT_STREQ(webkit_web_view_get_title(shown), "index");
        EXPECT_EQ(window_->url(), "app://localhost/index.html");
        (void)window_->destroy();
        pump_until([] { return !g_main_context_pending(nullptr); }, 2s);
        window_ = nullptr;
    }
    // Kept open through both rounds, since a closed port would refuse the connection at once and
    // the load would fail in a different way.
    close(silent);
}

TEST_F(GtkWindowTest, CookiesRoundTripThroughTheProfileFolder) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(pump_until([&] { return loads_.finished() == 1; }));

    // A cookie call waits for work done on the UI thread, so from that thread it is refused at
    // once and does not wait for itself.
    auto on_ui = window_->cookies(1s);
    ASSERT_FALSE(on_ui);
    EXPECT_EQ(on_ui.error(), "called on the UI thread");

    fw::Cookie session{"session", "s-value", ".nimbo.com", "/", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    fw::Cookie lasting{"auth", "a-value", "www.nimbo.com", "/app", 4102444800, true, true, fw::SameSite::strict};
    fw::Cookie insecure_none{"bad", "x", ".nimbo.com", "/", std::nullopt, false, false, fw::SameSite::none};
    fw::Cookie nameless{"", "x", ".nimbo.com", "/", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    fw::Cookie domainless{"nodomain", "x", std::nullopt, "/", std::nullopt, std::nullopt, std::nullopt, std::nullopt};

    // Of five cookies two are applied. The one with SameSite=None but not secure is reported as a
    // failure, while those without a name or a domain are skipped and appear in neither figure.
    auto report = off_ui([&] { return window_->add_cookies({session, lasting, insecure_none, nameless, domainless}); });
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->applied, 2);
    EXPECT_EQ(report->failures, (std::vector<std::string>{"AddOrUpdateCookie bad: SameSite=None requires Secure"}));

    auto listed = off_ui([&] { return window_->cookies(); });
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 2u);
    auto find = [&](const std::string& name) {
        return *std::find_if(listed->begin(), listed->end(), [&](const auto& c) { return c.name == name; });
    };
    auto got_session = find("session");
    EXPECT_EQ(got_session.value, "s-value");
    EXPECT_EQ(got_session.domain, ".nimbo.com");
    // A cookie added without an expiry must come back without one, not with zero or some default
    // date.
    EXPECT_EQ(got_session.expires, std::nullopt);
    EXPECT_EQ(got_session.secure, true);  // unset means secure
    EXPECT_EQ(got_session.http_only, false);
    auto got_lasting = find("auth");
    EXPECT_EQ(got_lasting.domain, "www.nimbo.com");
    EXPECT_EQ(got_lasting.path, "/app");
    EXPECT_EQ(got_lasting.expires, 4102444800);
    EXPECT_EQ(got_lasting.http_only, true);
    EXPECT_EQ(got_lasting.same_site, fw::SameSite::strict);

    // Only the cookie that matches may go: the other one, under a different domain and path, must
    // still be listed afterwards.
    auto deleted = off_ui([&] { return window_->delete_cookie(lasting); });
    ASSERT_TRUE(deleted) << deleted.error();
    auto after = off_ui([&] { return window_->cookies(); });
    ASSERT_TRUE(after);
    ASSERT_EQ(after->size(), 1u);
    EXPECT_EQ(after->front().name, "session");
    EXPECT_TRUE(std::filesystem::exists(data_dir_ / "cookies.sqlite"));

    // Clears everything that is left, including the session cookie that the single deletion
    // spared.
    auto cleared = off_ui([&] { return window_->clear_browsing_data(); });
    ASSERT_TRUE(cleared) << cleared.error();
    auto empty = off_ui([&] { return window_->cookies(); });
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

// Calls std::async directly and not through off_ui, whose pumping would serve the worker's
// request. get() blocks this thread, so only the 50 ms limit can end the call.
TEST_F(GtkWindowTest, CookieCallsTimeOutWhenTheUiThreadIsBusy) {
    ASSERT_TRUE(open());
    // The UI thread does not turn its loop while the worker waits, as when a handler blocks.
    auto result = std::async(std::launch::async, [&] { return window_->cookies(50ms); }).get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "timed out after 50 ms");
}

TEST_F(GtkWindowTest, CallsOnADestroyedWindowFailAndNothingRuns) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(window_->destroy());
    // Checked without turning the loop: the platform must stop handing out the window as soon as
    // destroy returns.
    EXPECT_EQ(platform_->window("main"), nullptr);
    EXPECT_FALSE(window_->show());
    // Runs on a worker so that the answer is about the destroyed window and not about being called
    // on the UI thread.
    auto cookies = off_ui([&] { return window_->cookies(); });
    ASSERT_FALSE(cookies);
    EXPECT_EQ(cookies.error(), "window is destroyed");
    // The handle was still usable for the failing calls above; releasing it here makes TearDown
    // skip its own destroy.
    window_.reset();
}

TEST_F(GtkWindowTest, NewWindowRequestsReachTheHandlerOnceAndCreateNothing) {
    std::vector<std::string> requested;
    fw::WebviewHandlers handlers;
    handlers.on_new_window = [&](const std::string& url) { requested.push_back(url); };
    ASSERT_TRUE(open(nullptr, handlers));
    // window.open is called below from a script without a user's click, which WebKit blocks by
    // default, so the request would never get to the handler.
    webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view()), TRUE);
    ASSERT_TRUE(pump_until([&] { return loads_.finished() == 1; }));
    ASSERT_TRUE(window_->navigate("links.html"));
    ASSERT_TRUE(pump_until([&] { return loads_.finished() == 2; }));

    ASSERT_TRUE(window_->eval("document.getElementById('blank').click();"));
    // Waits for the first request before making the second, so that their order in the list is
    // fixed.
    ASSERT_TRUE(pump_until([&] { return requested.size() == 1; }));
    ASSERT_TRUE(window_->eval("window.open('https://example.invalid/open');"));
    ASSERT_TRUE(pump_until([&] { return requested.size() >= 2; }));
    EXPECT_EQ(requested, (std::vector<std::string>{"https://example.invalid/blank", "https://example.invalid/open"}));
    EXPECT_EQ(window_->url(), "app://localhost/links.html");
    // The requests are only passed on: the page stays where it was and the platform has no second
    // window.
    EXPECT_EQ(platform_->windows().size(), 1u);
}

TEST_F(GtkWindowTest, ApplicationEventsReachTheOwnPages) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(pump_until([&] { return loads_.finished() == 1; }));
    ASSERT_TRUE(window_->eval(
        "window.__nimboEvents.listen('settings:changed', p => { document.title = 'got ' + p.alwaysOnTop; });"));
    // Sent after the listener's script, so the page has its listener when the event arrives. The
    // payload has to reach it as an object: as plain text its alwaysOnTop would be undefined and
    // the title "got undefined".
    platform_->emit_to_pages("settings:changed", R"({"alwaysOnTop":true})");
    std::string title;
    ASSERT_TRUE(pump_until([&] {
        title = webkit_web_view_get_title(view()) ?: "";
        return title.starts_with("got");
    }));
    EXPECT_EQ(title, "got true");
}

TEST_F(GtkWindowTest, DownloadsGoWhereTheHandlerSaysAndReportOnce) {
    // Next to the profile folder and not inside it, so TearDown does not remove it and the test
    // does so at its end.
    auto served = data_dir_.parent_path() / ("nimbo-gtk-served-" + std::to_string(getpid()));
    std::filesystem::create_directories(served);
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the server starts.
    std::ofstream(served / "file.bin") << kFile;
    FileServer server(served);
    ASSERT_FALSE(server.base.empty());

    std::vector<fw::DownloadFinished> finished;
    std::vector<std::filesystem::path> proposed;
    // Captured by reference, so each download goes to whatever path was assigned just before its
    // navigation.
    std::filesystem::path target;
    fw::WebviewHandlers handlers;
    handlers.on_download = [&](const std::string&, const std::filesystem::path& name) {
        proposed.push_back(name);
        return target;
    };
    handlers.on_download_finished = [&](const fw::DownloadFinished& done) { finished.push_back(done); };
    ASSERT_TRUE(open(nullptr, handlers));
    ASSERT_TRUE(pump_until([&] { return loads_.finished() == 1; }));

    std::filesystem::create_directories(data_dir_ / "downloads");
    target = data_dir_ / "downloads" / "saved.bin";
    // The engine cannot show a .bin file as a page, so this navigation turns into a download.
    ASSERT_TRUE(window_->navigate(server.base + "file.bin"));
    ASSERT_TRUE(pump_until([&] { return finished.size() == 1; }));
    EXPECT_TRUE(finished[0].success);
    EXPECT_EQ(finished[0].url, server.base + "file.bin");
    EXPECT_EQ(finished[0].path, target);
    // The server named nothing (no Content-Disposition): nothing is proposed, the URL is the handler's to use.
    EXPECT_TRUE(proposed.at(0).empty());
    std::ifstream saved(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), kFile);
    EXPECT_EQ(window_->url(), "app://localhost/index.html");  // the page stays

    // The folder does not exist, so the file cannot be created and the download has to be reported
    // as failed.
    target = data_dir_ / "no-such-folder" / "saved.bin";
    ASSERT_TRUE(window_->navigate(server.base + "file.bin?again"));
    ASSERT_TRUE(pump_until([&] { return finished.size() == 2; }));
    EXPECT_FALSE(finished[1].success);
    // The failure and the end that follows it are one report: a later load shows no third one.
    ASSERT_TRUE(window_->navigate("index.html?after"));
    // The navigation just above gives a late second report time to arrive before the count is
    // checked. The test for an empty log comes first because back() needs an element.
    ASSERT_TRUE(pump_until([&] { return !loads_.events.empty() && loads_.events.back() == std::make_pair(
                                     std::string("app://localhost/index.html?after"), fw::PageLoadKind::finished); }));
    EXPECT_EQ(finished.size(), 2u);
    std::filesystem::remove_all(served);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new gtk_test::DesktopEnvironment);
    // The display and the bus are started in here by the environment's SetUp, before the first
    // test makes a platform.
    return RUN_ALL_TESTS();
}
