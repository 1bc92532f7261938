#include "framework/web/url.h"

#include <algorithm>
#include <vector>

#include "framework/ascii.h"

namespace fw {
namespace {

constexpr std::size_t kMaxSchemeLength = 40;

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Printable ASCII but the backslash: the only bytes a URL here may hold.
bool allowed_anywhere(char c) {
    auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f && c != '\\';
}

bool valid_scheme(std::string_view s) {
    if (s.empty() || s.size() > kMaxSchemeLength || !is_alpha(s[0])) return false;
    return std::ranges::all_of(s,
                               [](char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; });
}

// The user part: RFC 3986 unreserved and sub-delimiter characters, ":" and percent-escapes.
bool valid_userinfo(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%') {
            if (i + 2 >= s.size()) return false;
            if (!is_hex(s[i + 1]) || !is_hex(s[i + 2])) return false;
            i += 2;
            continue;
        }
        if (is_alpha(c) || is_digit(c)) continue;
        if (std::string_view("-._~!$&'()*+,;=:").find(c) == std::string_view::npos) return false;
    }
    return true;
}

// Digits up to 65535, without leading zeros (which other readers drop or take as octal).
bool valid_port(std::string_view s) {
    if (s.size() > 5 || !std::ranges::all_of(s, is_digit)) return false;
    if (s.size() > 1 && s[0] == '0') return false;
    return s.empty() || std::stoul(std::string(s)) <= 65535;
}

// RFC 3986, 5.2.4: "." and ".." segments taken out of an absolute path.
std::string without_dot_segments(std::string_view path) {
    std::vector<std::string_view> kept;
    bool trailing_slash = false;
    std::size_t start = 1;  // after the leading "/"
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        auto segment = path.substr(start, end - start);
        bool last = end == path.size();
        if (segment == ".") {
            trailing_slash = last;
        } else if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
            trailing_slash = last;
        } else {
            kept.push_back(segment);
            trailing_slash = false;
        }
        start = end + 1;
    }
    std::string out;
    for (auto segment : kept) {
        out += '/';
        out += segment;
    }
    if (trailing_slash || out.empty()) out += '/';
    return out;
}

// Whether the host's last label is a number: the web engine then reads the whole host as an IPv4 address (and
// rewrites "0x7f.1" as "127.0.0.1").
bool ends_in_number(std::string_view host) {
    if (host.ends_with('.')) host.remove_suffix(1);
    auto label = host.substr(host.rfind('.') + 1);
    if (label.empty()) return false;
    if (std::ranges::all_of(label, is_digit)) return true;
    return (label.starts_with("0x") || label.starts_with("0X")) && std::ranges::all_of(label.substr(2), is_hex);
}

// Four decimal numbers up to 255, without leading zeros: an IPv4 address as it is written canonically.
bool is_canonical_ipv4(std::string_view host) {
    int labels = 0;
    for (std::size_t start = 0; start <= host.size(); ++labels) {
        auto end = std::min(host.find('.', start), host.size());
        auto label = host.substr(start, end - start);
        if (label.empty() || label.size() > 3 || !std::ranges::all_of(label, is_digit)) return false;
        if ((label.size() > 1 && label[0] == '0') || std::stoi(std::string(label)) > 255) return false;
        start = end + 1;
    }
    return labels == 4;
}

}  // namespace

bool is_url_host(std::string_view host) {
    if (host.empty()) return false;
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        auto inner = host.substr(1, host.size() - 2);
        return inner.find(':') != std::string_view::npos &&
               std::ranges::all_of(inner, [](char c) { return is_hex(c) || c == ':' || c == '.'; });
    }
    auto name_character = [](char c) { return is_alpha(c) || is_digit(c) || c == '.' || c == '-' || c == '_'; };
    if (!std::ranges::all_of(host, name_character)) return false;
    return !ends_in_number(host) || is_canonical_ipv4(host);
}

std::optional<Url> parse_url(std::string_view text) {
    if (text.empty() || !std::ranges::all_of(text, allowed_anywhere)) return std::nullopt;
    auto colon = text.find(':');
    if (colon == std::string_view::npos || !valid_scheme(text.substr(0, colon))) return std::nullopt;
    Url url;
    url.scheme = ascii_lower(text.substr(0, colon));
    auto rest = text.substr(colon + 1);

    // The fragment and the query end the text: neither is part of the path or the authority.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }

    std::string_view path;
    if (url.scheme == "file") {
        // "file:///path" and "file:/path": a local path, no host, no query.
        if (url.query) return std::nullopt;
        if (rest.starts_with("///")) {
            rest.remove_prefix(2);
        } else if (rest.size() < 2 || rest[0] != '/' || rest[1] == '/') {
            return std::nullopt;
        }
        path = rest;
    } else {
        if (!rest.starts_with("//")) return std::nullopt;
        rest.remove_prefix(2);
        auto slash = rest.find('/');
        auto authority = rest.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        if (auto at = authority.find('@'); at != std::string_view::npos) {
            auto userinfo = authority.substr(0, at);
            if (!valid_userinfo(userinfo)) return std::nullopt;
            url.userinfo = std::string(userinfo);
            authority = authority.substr(at + 1);
            if (authority.find('@') != std::string_view::npos) return std::nullopt;
        }
        // The port follows the host's last ":" outside an IPv6 address's brackets.
        std::string_view host = authority;
        auto bracket = authority.rfind(']');
        auto port_colon = authority.rfind(':');
        if (port_colon != std::string_view::npos && (bracket == std::string_view::npos || port_colon > bracket)) {
            host = authority.substr(0, port_colon);
            url.port = std::string(authority.substr(port_colon + 1));
            if (!valid_port(url.port)) return std::nullopt;
        }
        if (!is_url_host(host)) return std::nullopt;
        url.host = std::string(host);
    }
    url.path = path.empty() ? "/" : without_dot_segments(path);
    return url;
}

std::string url_text(const Url& url) {
    std::string text = url.scheme + "://";
    if (url.userinfo) text += *url.userinfo + "@";
    text += url.host;
    if (!url.port.empty()) text += ":" + url.port;
    text += url.path;
    // An empty query or fragment says nothing: written out, it is left out.
    if (url.query && !url.query->empty()) text += "?" + *url.query;
    if (url.fragment && !url.fragment->empty()) text += "#" + *url.fragment;
    return text;
}

}  // namespace fw
