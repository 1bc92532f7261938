// Which proxy an update transfer goes through: the desktop's answer in the form libcurl takes, and the proxy
// environment variables before it.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/updater/transfer_proxy.h"

namespace {
using fw::updater::curl_proxy;
using fw::updater::ProxyLookup;
using fw::updater::transfer_proxy;

const char* const kFeed = "https://releases.nimbo.com/desktop/latest.json";

fw::updater::EnvFn environment(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> const char* {
        auto it = values.find(name);
        return it == values.end() ? nullptr : it->second.c_str();
    };
}

ProxyLookup answering(std::vector<std::string> proxies, int* asked = nullptr) {
    return [=](const std::string& url) -> fw::Result<std::vector<std::string>> {
        EXPECT_EQ(url, kFeed);
        if (asked) ++*asked;
        return proxies;
    };
}

TEST(TransferProxy, OneCandidateInLibcurlsForm) {
    struct Case {
        const char* candidate;
        std::optional<std::string> curl;
    } cases[] = {
        {"direct://", ""},
        {"http://proxy.example:3128", "http://proxy.example:3128"},
        {"HTTP://proxy.example:3128", "http://proxy.example:3128"},
        {"https://proxy.example:443", "https://proxy.example:443"},
        {"http://user:secret@proxy.example:8080", "http://user:secret@proxy.example:8080"},
        // GLib's "socks" means any SOCKS version; libcurl needs one named.
        {"socks://proxy.example:1080", "socks5://proxy.example:1080"},
        {"socks4a://proxy.example:1080", "socks4a://proxy.example:1080"},
        {"socks5h://proxy.example:1080", "socks5h://proxy.example:1080"},
        {"ftp://proxy.example:21", std::nullopt},
        {"proxy.example:3128", std::nullopt},
        {"://proxy.example", std::nullopt},
        {"http://", std::nullopt},
        // Nothing that could split an environment entry or a log line reaches libcurl.
        {"http://proxy.example:3128\nX: y", std::nullopt},
        {"http://proxy example:3128", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(curl_proxy(c.candidate), c.curl) << c.candidate;
}

TEST(TransferProxy, TheDesktopsFirstUsableAnswerIsTaken) {
    auto none = environment({});
    EXPECT_EQ(transfer_proxy(kFeed, answering({"http://a.example:3128", "direct://"}), none), "http://a.example:3128");
    EXPECT_EQ(transfer_proxy(kFeed, answering({"ftp://odd.example:21", "socks://b.example:1080"}), none),
              "socks5://b.example:1080");
    EXPECT_EQ(transfer_proxy(kFeed, answering({"direct://", "http://a.example:3128"}), none), "");
    EXPECT_EQ(transfer_proxy(kFeed, answering({}), none), "");
    EXPECT_EQ(transfer_proxy(kFeed, ProxyLookup{}, none), "");
}

TEST(TransferProxy, AProxyEnvironmentVariableWinsAndTheDesktopIsNotAsked) {
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        int asked = 0;
        auto env = environment({{name, "http://env.example:8080"}});
        EXPECT_EQ(transfer_proxy(kFeed, answering({"http://desktop.example:3128"}, &asked), env), "") << name;
        EXPECT_EQ(asked, 0) << name;
    }
    // Empty variables and the plain-http one say nothing about an https transfer.
    auto env = environment({{"https_proxy", ""}, {"http_proxy", "http://env.example:8080"}});
    EXPECT_EQ(transfer_proxy(kFeed, answering({"http://desktop.example:3128"}), env), "http://desktop.example:3128");
}

TEST(TransferProxy, AFailedLookupGoesDirectWithALineThatNamesNoProxy) {
    ProxyLookup failing = [](const std::string&) -> fw::Result<std::vector<std::string>> {
        return fw::fail("the auto-configuration script could not be read");
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(transfer_proxy(kFeed, failing, environment({})), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[updater] proxy settings: the auto-configuration script could not be read\n");
}

}  // namespace
