// The user's proxy and bypass lists on Windows, read for one https transfer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/updater/windows_proxy_list.h"

namespace {
using fw::updater::proxies_from_windows_lists;
using List = std::vector<std::string>;

TEST(WindowsProxyList, TheEntryThatServesHttpsComesFirst) {
    struct Case {
        const char* proxy;
        List expected;
    } cases[] = {
        {"proxy.example:8080", {"http://proxy.example:8080"}},
        {"http://proxy.example:8080", {"http://proxy.example:8080"}},
        {"http=plain.example:80;https=secure.example:3128", {"http://secure.example:3128"}},
        {"HTTPS=secure.example:3128 proxy.example:8080", {"http://secure.example:3128", "http://proxy.example:8080"}},
        {"socks=socks.example:1080;proxy.example:8080", {"http://proxy.example:8080", "socks4://socks.example:1080"}},
        // Only a plain-http or ftp proxy: https goes direct, as the system's own stack does.
        {"http=plain.example:80;ftp=files.example:21", {"direct://"}},
        {"https=", {"direct://"}},
        {"", {"direct://"}},
        {" ;; ", {"direct://"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(proxies_from_windows_lists(c.proxy, "", "releases.nimbo.com"), c.expected) << c.proxy;
}

TEST(WindowsProxyList, BypassedHostsGoDirect) {
    struct Case {
        const char* bypass;
        const char* host;
        bool direct;
    } cases[] = {
        {"*.nimbo.com", "releases.nimbo.com", true},
        {"*.NIMBO.com", "Releases.Nimbo.Com", true},
        {"*.nimbo.com", "nimbo.com", false},
        {"releases.*", "releases.nimbo.com", true},
        {"intranet;*.corp.example", "releases.nimbo.com", false},
        {"<local>", "releases", true},
        {"<local>", "releases.nimbo.com", false},
        {"r*s.n*o.com", "releases.nimbo.com", true},
        {"*", "releases.nimbo.com", true},
        {"**********************************x", "releases.nimbo.com", false},
    };
    for (const auto& c : cases) {
        auto found = proxies_from_windows_lists("proxy.example:8080", c.bypass, c.host);
        EXPECT_EQ(found == List{"direct://"}, c.direct) << c.bypass << " / " << c.host;
    }
}

}  // namespace
