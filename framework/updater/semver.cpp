// Semantic versions: the release feed and the running program compare by these rules alone, so a feed can never
// offer a downgrade or the same version again by writing it differently ("2.0.7+build" equals "2.0.7").
#include "framework/updater/semver.h"

#include <algorithm>
#include <charconv>
#include <ranges>

namespace fw {
namespace {

bool is_digits(std::string_view s) { return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; }); }

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A numeric identifier: digits, no leading zero unless it is "0".
bool is_numeric_identifier(std::string_view s) { return is_digits(s) && (s.size() == 1 || s[0] != '0'); }

std::optional<std::uint64_t> parse_number(std::string_view s) {
    if (!is_numeric_identifier(s)) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;  // overflow
    return value;
}

// Dot-separated identifiers, none empty, each of [0-9A-Za-z-]; pre-release numbers without leading zeros.
bool valid_identifiers(std::string_view s, bool pre_release) {
    if (s.empty()) return false;
    for (auto part : s | std::views::split('.')) {
        std::string_view id(part.begin(), part.end());
        if (id.empty() || !std::ranges::all_of(id, is_identifier_char)) return false;
        if (pre_release && is_digits(id) && !is_numeric_identifier(id)) return false;
    }
    return true;
}

int compare_identifier(std::string_view a, std::string_view b) {
    bool a_num = is_digits(a), b_num = is_digits(b);
    if (a_num && b_num) {
        // No leading zeros, so the longer number is the greater, and equal lengths compare as text.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    }
    if (a_num != b_num) return a_num ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::string SemVer::text() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) out += "-" + pre;
    return out;
}

std::optional<SemVer> parse_semver(std::string_view text) {
    auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        if (!valid_identifiers(text.substr(plus + 1), false)) return std::nullopt;
        text = text.substr(0, plus);
    }
    std::string_view pre;
    auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        pre = text.substr(dash + 1);
        if (!valid_identifiers(pre, true)) return std::nullopt;
        text = text.substr(0, dash);
    }
    std::uint64_t parts[3];
    for (int i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;  // exactly three numbers
        auto number = parse_number(text.substr(0, dot));
        if (!number) return std::nullopt;
        parts[i] = *number;
        text = i < 2 ? text.substr(dot + 1) : std::string_view{};
    }
    return SemVer{parts[0], parts[1], parts[2], std::string(pre)};
}

int compare_semver(const SemVer& a, const SemVer& b) {
    for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.pre.empty() || b.pre.empty()) {
        if (a.pre.empty() && b.pre.empty()) return 0;
        return a.pre.empty() ? 1 : -1;  // a release ranks above its pre-releases
    }
    auto as = a.pre | std::views::split('.');
    auto bs = b.pre | std::views::split('.');
    auto ai = as.begin(), bi = bs.begin();
    for (; ai != as.end() && bi != bs.end(); ++ai, ++bi) {
        int c = compare_identifier(std::string_view((*ai).begin(), (*ai).end()),
                                   std::string_view((*bi).begin(), (*bi).end()));
        if (c != 0) return c;
    }
    if (ai == as.end() && bi == bs.end()) return 0;
    return ai == as.end() ? -1 : 1;  // more identifiers rank higher when all before are equal
}

}  // namespace fw
