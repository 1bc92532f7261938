#include "framework/web/own_content.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "framework/web/url.h"

namespace fw::web {

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A scheme as URLs write it: a letter, then letters, digits, "+", "-" or ".", then ":". Anything before the first
// ":" that is not one ("index.html?next=a:b", "a b:c") makes the text a path.
bool starts_with_scheme(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    return std::ranges::all_of(text.substr(0, colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

}  // namespace

std::string origin_text(const OwnOrigin& origin) {
    return std::string(origin.scheme) + "://" + std::string(origin.host);
}

bool is_own_content(const OwnOrigin& origin, std::string_view url) {
    auto parsed = parse_url(url);
    return parsed && parsed->scheme == origin.scheme && same_ignoring_case(parsed->host, origin.host) &&
           !parsed->userinfo && parsed->port.empty();
}

std::string own_content_address(const OwnOrigin& origin, std::string_view url) {
    if (starts_with_scheme(url)) return std::string(url);
    if (url.starts_with('/')) url.remove_prefix(1);
    return origin_text(origin) + "/" + std::string(url);
}

namespace {

// Every address the program answers, which for a scheme of its own is more than its own content.
bool program_answers(const OwnOrigin& origin, std::string_view url) {
    if (!origin.whole_scheme) return is_own_content(origin, url);
    auto colon = url.find(':');
    return colon != std::string_view::npos && same_ignoring_case(url.substr(0, colon), origin.scheme);
}

}  // namespace

bool may_load_own_page(const OwnOrigin& origin, std::string_view url, std::string_view shown, std::string_view asked) {
    if (!program_answers(origin, url)) return true;
    return shown.empty() || program_answers(origin, shown) || url == asked;
}

void note_refused_own_page(std::string_view tag, std::string_view url) {
    static std::atomic<bool> said = false;
    if (said.exchange(true)) return;
    auto parsed = parse_url(url);
    std::fprintf(stderr,
                 "%.*s a web page asked for the application's own page %s: refused (later ones are refused "
                 "silently)\n",
                 static_cast<int>(tag.size()), tag.data(), parsed ? parsed->path.c_str() : "(unreadable)");
}

std::string own_page_test(const OwnOrigin& origin) {
    // `location.host` carries a port when there is one, so a page on another port of the host is not own content.
    auto literal = [](std::string text) {
        return nlohmann::json(std::move(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    return "(location.protocol === " + literal(std::string(origin.scheme) + ":") +
           " && location.host === " + literal(std::string(origin.host)) + ")";
}

}  // namespace fw::web
