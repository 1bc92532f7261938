// The strict URL reader against libcurl's URL parser, which the program's rules used before: over every
// combination of the parts below, whatever the reader accepts libcurl accepts too and reads as the same scheme,
// host and path, and writes out as the same text; and it accepts exactly the combinations made of plain parts.
#include <gtest/gtest.h>
#include <curl/curl.h>

#include <memory>

#include "framework/web/url.h"

namespace {

struct Option {
    const char* text;
    bool plain;  // a part the engine's canonical URLs hold
};

struct CurlUrl {
    std::string scheme, host, path, written;
};

std::optional<std::string> curl_part(CURLU* handle, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(handle, part, &text, 0) != CURLUE_OK) return std::nullopt;
    std::string copy = text ? text : "";
    curl_free(text);
    return copy;
}

std::optional<CurlUrl> curl_read(const std::string& text) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    return CurlUrl{curl_part(handle.get(), CURLUPART_SCHEME).value_or(""),
                   curl_part(handle.get(), CURLUPART_HOST).value_or(""),
                   curl_part(handle.get(), CURLUPART_PATH).value_or(""),
                   curl_part(handle.get(), CURLUPART_URL).value_or("")};
}

TEST(UrlAgreement, WhatTheReaderAcceptsLibcurlReadsTheSameWay) {
    const Option schemes[] = {{"https", true}, {"HTTPS", true}, {"http", true}, {"app", true}, {"x-y+z.1", true},
                              {"1x", false}, {"ht tp", false}};
    const Option users[] = {{"", true}, {"u@", true}, {"u:p@", true}, {"%41b@", true}, {":@", true},
                            {"a@b@", false}, {"e\\@", false}, {"%zz@", false}};
    const Option hosts[] = {{"www.nimbo.com", true}, {"WWW.Nimbo.COM", true}, {"www.nimbo.com.", true},
                            {"h_h", true}, {"-h", true}, {"1.2.3.4", true}, {"[::1]", true},
                            {"[2001:db8::1]", true}, {"", false}, {"www%2enimbo.com", false}, {"h!", false},
                            {"\xc3\xbc.example", false}, {"e\\h", false}, {"0x7f.1", false}, {"127.1", false},
                            {"1.2.3.04", false}, {"a.1", false}, {"1.a", true}};
    const Option ports[] = {{"", true}, {":", true}, {":0", true}, {":443", true}, {":65535", true},
                            {":65536", false}, {":8a", false}, {":080", false}};
    const Option paths[] = {{"", true}, {"/", true}, {"/a/./b/../c", true}, {"/..", true}, {"/a/b/..", true},
                            {"/a//b", true}, {"/%2e%2e/x", true}, {"/a/../../b", true}, {"/a/.", true},
                            {"/~x!$&'()*+,;=:@", true}, {"/a%20b", true}, {"/a|b^c{d}[e]", true}, {"/%", true},
                            {"/a b", false}, {"/\\x", false}};
    const Option queries[] = {{"", true}, {"?", true}, {"?q=1", true}, {"?a/../b", true}, {"?a`b\"<>", true},
                              {"?a b", false}};
    const Option fragments[] = {{"", true}, {"#", true}, {"#f", true}, {"#b/../c?x", true}, {"#x[y]@z", true},
                                {"#a\tb", false}};

    std::size_t accepted = 0, plain_ones = 0;
    for (const auto& scheme : schemes)
        for (const auto& user : users)
            for (const auto& host : hosts)
                for (const auto& port : ports)
                    for (const auto& path : paths)
                        for (const auto& query : queries)
                            for (const auto& fragment : fragments) {
                                std::string text = std::string(scheme.text) + "://" + user.text + host.text +
                                                   port.text + path.text + query.text + fragment.text;
                                bool plain = scheme.plain && user.plain && host.plain && port.plain &&
                                             path.plain && query.plain && fragment.plain;
                                auto ours = fw::parse_url(text);
                                if (plain) {
                                    ++plain_ones;
                                    ASSERT_TRUE(ours) << text;
                                }
                                if (!ours) continue;
                                ++accepted;
                                auto theirs = curl_read(text);
                                ASSERT_TRUE(theirs) << text;
                                ASSERT_EQ(ours->scheme, theirs->scheme) << text;
                                ASSERT_EQ(ours->host, theirs->host) << text;
                                ASSERT_EQ(ours->path, theirs->path) << text;
                                ASSERT_EQ(fw::url_text(*ours), theirs->written) << text;
                            }
    // And it refuses every combination with a part that is not plain.
    EXPECT_EQ(accepted, plain_ones);

    for (const char* file : {"file:///etc/hosts", "file:/etc/hosts", "FILE:///a/../b#f", "file:///"}) {
        auto ours = fw::parse_url(file);
        auto theirs = curl_read(file);
        ASSERT_TRUE(ours && theirs) << file;
        EXPECT_EQ(ours->path, theirs->path) << file;
        EXPECT_EQ(fw::url_text(*ours), theirs->written) << file;
    }
}

// Where libcurl read a text otherwise than the web engine would, or accepted what no canonical URL holds, the
// reader refuses it instead of choosing a reading.
TEST(UrlAgreement, TextsLibcurlReadsOtherwiseThanTheEngineAreRefused) {
    const char* texts[] = {
        "https://evil.example\\@www.nimbo.com/",  // libcurl: host www.nimbo.com; the engine: evil.example
        "https:/www.nimbo.com/", "https:///www.nimbo.com/", "https://www%2enimbo.com/", "https://h:00080/",
        "https://0x7f.1/",  // libcurl and the engine: 127.0.0.1
    };
    for (const char* text : texts) {
        EXPECT_TRUE(curl_read(text)) << text;
        EXPECT_FALSE(fw::parse_url(text)) << text;
    }
}

}  // namespace
