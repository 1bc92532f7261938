// The page bridge's checks as both backends run them: which messages open a URL, under each backend's origin.
#include "framework/web/page_bridge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sends page messages through the bridge with a recording opener in place of a real one, and
// judges each by whether a URL arrived there. To get through, a message needs a source that is own
// content under the window's origin, a window label granted the operation, text that parses to
// exactly the expected fields, and a URL within the opener's scope. The tests look for no error
// from a refused message, so the opener's list is the only evidence. Messages of the host world
// take a separate path to a handler, where presence and length decide.
constexpr fw::web::OwnOrigin kLinux{"app", "localhost"};
constexpr fw::web::OwnOrigin kWindows{"https", "app.localhost"};

// Notes each URL and reports success, so a test opens nothing on the machine it runs on.
class RecordingOpener : public fw::UrlOpener {
public:
    fw::Result<> open_url(const std::string& url) override {
        opened.push_back(url);
        return {};
    }
    std::vector<std::string> opened;
};

// Grants the operation to the window "main" alone and limits it to https and mailto addresses. The
// label "settings" therefore fails at the grant, and a file: address at the scope.
fw::Permissions permissions() {
    fw::Permissions table;
    table.grants = {{"opener:open-url", {"main"}, true}};
    table.url_opener_scope = {"https://*", "mailto:*"};
    return table;
}

// Valid in every respect, so in the rows that use it a refusal can only come from the source or
// the window label.
constexpr const char* kGood = R"({"op":"opener:open-url","url":"https://www.nimbo.com/help"})";

TEST(PageBridge, OnlyAWellFormedPermittedCallFromTheOwnContentOpensItsUrl) {
    struct Case {
        const char* name;
        std::string path_or_url;  // a path is put under the backend's origin
        // No value stands for a message that was not a string.
        std::optional<std::string> text;
        std::string label = "main";
        // Refusal is the default: a row has to say true to expect an opened URL.
        bool opened = false;
    };
    const Case cases[] = {
        {"the own content", "/index.html", kGood, "main", true},
        {"a frame path of the own content", "/frame.html?x=1", R"({"op":"opener:open-url","url":"mailto:a@b.c"})",
         "main", true},
        {"a service page", "https://www.nimbo.com/reminders", kGood},
        {"a page on the engine's blank document", "about:blank", kGood},
        {"no source at all", "", kGood},
        {"a window the table does not name", "/index.html", kGood, "settings"},
        {"not a string", "/index.html", std::nullopt},
        {"not JSON", "/index.html", "not json"},
        {"another operation", "/index.html", R"({"op":"shell:run","url":"https://a.example/"})"},
        {"outside the opener's scope", "/index.html", R"({"op":"opener:open-url","url":"file:///etc/passwd"})"},
        {"an extra field", "/index.html", R"({"op":"opener:open-url","url":"https://a.example/","x":1})"},
    };
    const auto table = permissions();
    for (const auto& origin : {kLinux, kWindows}) {
        for (const auto& c : cases) {
            // A new opener for each case, so that the count below starts at zero.
            RecordingOpener opener;
            std::string source =
                c.path_or_url.starts_with('/') ? fw::web::origin_text(origin) + c.path_or_url : c.path_or_url;
            fw::web::BridgeWindow window{origin, c.label, &table, &opener};
            fw::web::receive_page_message(window,
                                          {source, c.text ? std::optional<std::string_view>(*c.text) : std::nullopt});
            EXPECT_EQ(opener.opened.size(), c.opened ? 1u : 0u) << c.name << " under " << origin.scheme;
        }
    }
}

// Each origin gets the address that is right for the other one, with a message and label that
// would otherwise pass.
TEST(PageBridge, TheOtherBackendsOriginIsNotOwnContent) {
    const auto table = permissions();
    RecordingOpener opener;
    fw::web::receive_page_message({kLinux, "main", &table, &opener}, {"https://app.localhost/index.html", kGood});
    fw::web::receive_page_message({kWindows, "main", &table, &opener}, {"app://localhost/index.html", kGood});
    EXPECT_TRUE(opener.opened.empty());
    // Without an opener nothing is opened and nothing fails.
    fw::web::receive_page_message({kLinux, "main", &table, nullptr}, {"app://localhost/index.html", kGood});
}

TEST(PageBridge, TheHostWorldDeliversShortStringsOnly) {
    std::vector<std::string> received;
    auto handler = [&](const std::string& text) { received.push_back(text); };
    // Exactly the limit must still arrive, and one byte more must not.
    const std::string longest(fw::web::max_host_world_message_bytes, 'x');
    const std::string too_long = longest + "x";
    fw::web::receive_host_world_message(handler, "chrome-press:close");
    fw::web::receive_host_world_message(handler, longest);
    fw::web::receive_host_world_message(handler, too_long);
    fw::web::receive_host_world_message(handler, std::nullopt);
    fw::web::receive_host_world_message(nullptr, "nobody listens");
    // Two of the five calls deliver, in the order sent. The overlong text is dropped whole and not
    // cut to fit.
    EXPECT_EQ(received, (std::vector<std::string>{"chrome-press:close", longest}));
}

}  // namespace
