// The Windows web view's data against the stand-in runtime: downloads, and cookies with their failures.
#include <fstream>
#include <iterator>

#include "tests/windows/webview_harness.h"

namespace {

using namespace wv2_test;

TEST(Wv2WebView, DownloadsLandWhereTheRulesChoseAndTheirEndIsReported) {
    Harness ui;
    ASSERT_NO_FATAL_FAILURE(ui.open());
    // The Harness creates its folder but not the "chosen" directory inside it, where download_to
    // points.
    fs::create_directories(ui.download_to.parent_path());
    const std::string bytes = "%PDF-1.4 bytes of the file";
    standin_log_clear();
    standin_download(L"https://www.nimbo.com/export?id=7", L"suggested.pdf", bytes.data(), bytes.size(), 0);
    ui.pump();
    auto log = standin_log();
    EXPECT_LT(find_line(log, "would show the download UI"), 0) << joined(log);
    ASSERT_EQ(ui.downloads.size(), 1u) << joined(log);
    EXPECT_TRUE(ui.downloads[0].success);
    EXPECT_EQ(ui.downloads[0].url, "https://www.nimbo.com/export?id=7");
    EXPECT_EQ(ui.downloads[0].path, ui.download_to);
    std::ifstream in(ui.download_to, std::ios::binary);
    // Stream-buffer iterators keep whitespace, and binary mode keeps line endings, so this
    // compares the file byte for byte.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);

    // An interrupted download is reported as failed, with no file to show.
    ui.download_to = ui.folder / "chosen" / "second.pdf";
    standin_download(L"https://www.nimbo.com/export?id=8", L"second.pdf", bytes.data(), bytes.size(), 1);
    ui.pump();
    ASSERT_EQ(ui.downloads.size(), 2u) << joined(standin_log());
    EXPECT_FALSE(ui.downloads[1].success);
    EXPECT_FALSE(ui.downloads[1].path);
}

// The file goes only where the rules chose: when they cannot choose, nothing is downloaded.
TEST(Wv2WebView, ADownloadWhoseRulesFailIsCancelled) {
    Harness ui;
    auto options = ui.options();
    // The return type must be spelled out: a body that only throws would deduce void, which does
    // not fit a handler returning a path.
    options.handlers.on_download = [](const std::string&, const fs::path&) -> fs::path {
        throw std::runtime_error("no Downloads folder");
    };
    ASSERT_NO_FATAL_FAILURE(ui.open(options));
    const std::string bytes = "data";
    standin_log_clear();
    standin_download(L"https://www.nimbo.com/f", L"f.bin", bytes.data(), bytes.size(), 0);
    ui.pump();
    auto log = standin_log();
    EXPECT_GE(find_line(log, "DownloadCancelled https://www.nimbo.com/f"), 0) << joined(log);
    EXPECT_LT(find_line(log, "DownloadCompleted"), 0) << joined(log);
    // A cancelled download yields no DownloadFinished, unlike an interrupted one, which yields an
    // entry with success false.
    EXPECT_TRUE(ui.downloads.empty());
}

// A download the rules refuse (no destination: nobody asked for it) is cancelled and reported to nobody.
TEST(Wv2WebView, ADownloadTheRulesRefuseIsCancelledAndNotReported) {
    Harness ui;
    auto options = ui.options();
    // An empty path is the refusal, so it must lead to a cancel just as the exception does, but
    // without anything being thrown.
    options.handlers.on_download = [](const std::string&, const fs::path&) { return fs::path(); };
    ASSERT_NO_FATAL_FAILURE(ui.open(options));
    const std::string bytes = "data";
    standin_log_clear();
    standin_download(L"https://www.nimbo.com/storm", L"storm.bin", bytes.data(), bytes.size(), 0);
    ui.pump();
    auto log = standin_log();
    EXPECT_GE(find_line(log, "DownloadCancelled https://www.nimbo.com/storm"), 0) << joined(log);
    EXPECT_LT(find_line(log, "DownloadCompleted"), 0) << joined(log);
    EXPECT_TRUE(ui.downloads.empty());
}

TEST(Wv2WebView, CookiesRoundTripThroughTheEngine) {
    Harness ui;
    ASSERT_NO_FATAL_FAILURE(ui.open());
    auto session = cookie("X-NIMBO-WEB-SESSION-TOKEN", "s1", ".nimbo.com");
    auto theme = cookie("theme", "dark", "www.nimbo.com");
    theme.expires.reset();  // a session cookie
    theme.http_only = false;
    // Of the three cookies, the one with an empty name is skipped silently: applied is 2, and it
    // does not appear among the failures.
    auto added = ui.off_ui([&] { return ui.window->add_cookies({session, theme, cookie("", "x", "nimbo.com")}); });
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(added->applied, 2);
    EXPECT_TRUE(added->failures.empty());
    EXPECT_EQ(jar(),
              (std::vector<std::string>{".nimbo.com / X-NIMBO-WEB-SESSION-TOKEN=s1 expires=1893456000 httponly secure",
                                        "www.nimbo.com / theme=dark expires=session secure"}));

    auto read = ui.off_ui([&] { return ui.window->cookies(); });
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->size(), 2u);
    // The order in which the engine returns cookies is not relied on. With exactly two present, if
    // the first is not the session cookie, the second must be.
    const auto& back = (*read)[0].name == session.name ? (*read)[0] : (*read)[1];
    EXPECT_EQ(back.value, "s1");
    EXPECT_EQ(back.domain, ".nimbo.com");
    EXPECT_EQ(back.path, "/");
    EXPECT_EQ(back.expires, 1893456000);
    EXPECT_EQ(back.http_only, true);
    EXPECT_EQ(back.secure, true);
    EXPECT_EQ(back.same_site, fw::SameSite::lax);

    // Only theme is deleted, so one cookie remains for clear_browsing_data to remove; the count
    // goes 2, 1, 0.
    auto deleted = ui.off_ui([&] { return ui.window->delete_cookie(theme); });
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_EQ(standin_cookie_count(), 1u);
    standin_log_clear();
    auto cleared = ui.off_ui([&] { return ui.window->clear_browsing_data(); });
    ASSERT_TRUE(cleared) << cleared.error();
    EXPECT_EQ(standin_cookie_count(), 0u);
    // All of the profile's data, not only its cookies.
    EXPECT_GE(find_line(standin_log(), "ClearBrowsingDataAll"), 0) << joined(standin_log());
}

// Adding cookies succeeds as a call even when a cookie fails: the errors are listed in failures
// beside the applied count. Reading has no partial result, so there the whole call returns the
// error.
TEST(Wv2WebView, CookieFailuresCarryTheirStepsLabel) {
    struct Case {
        const char* injected;
        std::string expected_start;
    };
    // Failures of a single cookie name it ("sid") after the step, while the manager's failure
    // names no cookie. 0x80004005 is E_FAIL, the code injected below.
    const std::vector<Case> cases = {
        {"CreateCookie", "CreateCookie sid: 0x80004005"},
        {"AddOrUpdateCookie", "AddOrUpdateCookie sid: 0x80004005"},
        // The manager itself out of reach: one failure for the whole step.
        {"get_CookieManager", "CookieManager: 0x80004005"},
    };
    for (const auto& c : cases) {
        Harness ui;
        ASSERT_NO_FATAL_FAILURE(ui.open());
        // Injected after open, so the window starts normally and the failure meets only the cookie
        // call.
        standin_fail_call(c.injected, E_FAIL);
        auto added = ui.off_ui([&] { return ui.window->add_cookies({cookie("sid", "1", "nimbo.com")}); });
        ASSERT_TRUE(added) << added.error();
        EXPECT_EQ(added->applied, 0) << c.injected;
        ASSERT_EQ(added->failures.size(), 1u) << c.injected;
        // Only the start is compared, which leaves the text after the code free to vary.
        EXPECT_TRUE(added->failures[0].starts_with(c.expected_start)) << added->failures[0];
        EXPECT_EQ(standin_cookie_count(), 0u);
    }
    // GetCookies can fail in two places: the call itself returns the error, or it is accepted and
    // the error arrives in its completion. Both must surface under the same label, with 0x80070005
    // for E_ACCESSDENIED.
    for (bool completion : {false, true}) {
        Harness ui;
        ASSERT_NO_FATAL_FAILURE(ui.open());
        if (completion)
            standin_fail_completion("GetCookies", E_ACCESSDENIED);
        else
            standin_fail_call("GetCookies", E_ACCESSDENIED);
        auto read = ui.off_ui([&] { return ui.window->cookies(); });
        ASSERT_FALSE(read);
        EXPECT_TRUE(read.error().starts_with("GetCookies: 0x80070005")) << read.error();
    }
}

}  // namespace
