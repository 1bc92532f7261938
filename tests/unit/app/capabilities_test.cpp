#include "app/capabilities.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using fw::CallOrigin;
using fw::is_call_allowed;

const fw::Permissions& table() {
    static const fw::Permissions built = app::build_permissions();
    return built;
}

const CallOrigin kLocalMain{"main", true};

// Two permission sets both bring emitting and listening; any other operation listed twice is a slip of the table.
TEST(Capabilities, OnlyEmitAndListenAreListedTwice) {
    std::map<std::string, int> rows;
    for (const auto& grant : table().grants) ++rows[grant.operation];
    for (const auto& [operation, count] : rows)
        EXPECT_EQ(count, operation == "event:emit" || operation == "event:listen" ? 2 : 1) << operation;
    EXPECT_TRUE(rows.contains("event:emit") && rows.contains("event:listen"));
}

TEST(Capabilities, EveryGrantIsForLocalContentInMainOnly) {
    for (const auto& grant : table().grants) {
        EXPECT_TRUE(grant.local_content_only) << grant.operation;
        EXPECT_EQ(grant.windows, std::vector<std::string>{"main"}) << grant.operation;
        auto colon = grant.operation.find(':');
        ASSERT_NE(colon, std::string::npos) << grant.operation;
        EXPECT_EQ(grant.operation.find_first_of(" _ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos)
            << "names are kebab case: " << grant.operation;
    }
}

TEST(Capabilities, CallDecisions) {
    struct Case {
        const char* what;
        CallOrigin origin;
        const char* operation;
        bool allowed;
    };
    const Case cases[] = {
        {"local page hides the window", kLocalMain, "window:hide", true},
        {"local page shows a notification", kLocalMain, "notification:notify", true},
        {"local page listens", kLocalMain, "event:listen", true},
        {"local page opens a URL", kLocalMain, "opener:open-url", true},
        {"service page hides the window", {"main", false}, "window:hide", false},
        {"service page shows a notification", {"main", false}, "notification:notify", false},
        {"service page listens for updater status", {"main", false}, "event:listen", false},
        {"service page opens a URL", {"main", false}, "opener:open-url", false},
        {"local page in another window", {"settings", true}, "window:hide", false},
        {"local page in a window named like main", {"main2", true}, "app:version", false},
        {"local page in another window opens a URL", {"other", true}, "opener:open-url", false},
        {"minimise is not granted", kLocalMain, "window:minimize", false},
        {"maximise is not granted", kLocalMain, "window:maximize", false},
        {"always on top is not granted", kLocalMain, "window:set-always-on-top", false},
        {"web view creation is not granted", kLocalMain, "webview:create", false},
        {"opening a path is not granted", kLocalMain, "opener:open-path", false},
        {"update check is not granted", kLocalMain, "updater:check", false},
        {"update install is not granted", kLocalMain, "updater:download-and-install", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_call_allowed(table(), c.origin, c.operation), c.allowed) << c.what;
}

TEST(Capabilities, NoUpdaterOperationAtAll) {
    for (const auto& grant : table().grants) EXPECT_FALSE(grant.operation.starts_with("updater:")) << grant.operation;
}

TEST(Capabilities, UrlOpenerScope) {
    struct Case {
        const char* url;
        bool in_scope;
    };
    const Case cases[] = {
        {"https://example.org/a", true}, {"http://example.org/", true},         {"mailto:someone@example.org", true},
        {"tel:+123456", true},           {"file:///etc/passwd", false},         {"javascript:alert(1)", false},
        {"ftp://example.org/x", false},  {"app://localhost/index.html", false},
    };
    for (const auto& c : cases) EXPECT_EQ(fw::is_url_in_opener_scope(table(), c.url), c.in_scope) << c.url;
    EXPECT_EQ(table().url_opener_scope, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

}  // namespace
