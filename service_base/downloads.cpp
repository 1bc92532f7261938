#include "service_base/downloads.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <system_error>

#include "framework/system/file_ops.h"
#include "service_base/domain_names.h"
#include "service_base/url_parts.h"
#include "service_base/user_action_gates.h"

namespace svc {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFallbackName = "download";
constexpr int kMaxNumberedVariant = 9999;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
        if (length == 0 || i + length > text.size()) return false;
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        static constexpr std::array<std::uint32_t, 5> kMinimum = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// The text after the last separator, ignoring separators at the end.
std::string_view final_component(std::string_view path) {
    while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
    auto last = path.find_last_of("/\\");
    return last == std::string_view::npos ? path : path.substr(last + 1);
}

std::string without_control_characters(std::string_view text) {
    std::string kept;
    for (char byte : text) {
        auto c = static_cast<unsigned char>(byte);
        if (c < 0x20 || c == 0x7F) continue;
        // C1 controls (U+0080..U+009F) in their UTF-8 form, checked against what is kept so far: dropping the
        // bytes between a 0xC2 and a continuation byte must not put a C1 control together.
        if (c >= 0x80 && c <= 0x9F && !kept.empty() && static_cast<unsigned char>(kept.back()) == 0xC2) {
            kept.pop_back();
            continue;
        }
        kept.push_back(byte);
    }
    return kept;
}

// Windows opens a device, not a file, for these names whatever extension follows.
bool is_reserved_device_name(std::string_view base) {
    while (base.ends_with(' ')) base.remove_suffix(1);
    auto lowered = ascii_lower(base);
    if (lowered == "con" || lowered == "prn" || lowered == "aux" || lowered == "nul") return true;
    return lowered.size() == 4 && (lowered.starts_with("com") || lowered.starts_with("lpt")) && lowered[3] >= '1' &&
           lowered[3] <= '9';
}

struct SplitName {
    std::string stem;
    std::optional<std::string> extension;
};

// At the last dot; a name whose only dot is its first character has no extension (".profile").
SplitName split_at_last_dot(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {is_valid_utf8(name) ? name : std::string(kFallbackName), {}};
    SplitName split{name.substr(0, dot), name.substr(dot + 1)};
    if (!is_valid_utf8(split.stem)) split.stem = kFallbackName;
    if (!is_valid_utf8(*split.extension)) split.extension.reset();
    return split;
}

std::string with_suffix(const SplitName& split, const std::string& suffix) {
    auto name = split.stem + " (" + suffix + ")";
    if (split.extension) name += "." + *split.extension;
    return name;
}

std::string unique_suffix() {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    std::array<char, 32> stamp{};
    std::snprintf(stamp.data(), stamp.size(), "%04d%02u%02u-%02d%02d%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::array<char, 17> tag{};
    std::snprintf(tag.data(), tag.size(), "%016llx", static_cast<unsigned long long>(random()));
    return std::string(stamp.data()) + "-" + tag.data();
}

// The file itself, not what a link there points to.
bool is_saved_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(fs::symlink_status(path, error));
}

// One line per storm, not per refused download: the next line comes after a download went through again. Only
// the host is named; a download's address may carry a one-time token.
std::atomic<bool> refusal_told{false};
void note_refused_download(std::string_view url) {
    if (refusal_told.exchange(true)) return;
    auto host = url_host(url);
    std::fprintf(stderr, "[downloads] refused downloads that no click or key of the user asked for (from %s)\n",
                 host ? std::string(*host).c_str() : "an address without a host");
}

}  // namespace

fs::path downloads_folder(const fw::App& app) {
    if (auto desktop = app.user_download_dir(); desktop && !desktop->empty()) return *desktop;
    if (auto home = fw::files::home_folder()) return *home / "Downloads";
    return fs::path(".") / "Downloads";
}

std::string safe_download_name(std::string_view name) {
    auto safe = without_control_characters(final_component(name));
    // Windows drops trailing dots and spaces when it opens a file; "." and ".." end up empty here too.
    while (!safe.empty() && (safe.back() == '.' || safe.back() == ' ')) safe.pop_back();
    if (safe.empty()) return std::string(kFallbackName);
    auto first_dot = safe.find('.');
    if (is_reserved_device_name(std::string_view(safe).substr(0, first_dot)))
        safe = std::string(kFallbackName) + (first_dot == std::string::npos ? "" : safe.substr(first_dot));
    return safe;
}

std::string download_file_name(std::string_view url, const fs::path& proposed) {
    // The text outlives the view of its last component.
    const std::string proposed_text = fw::files::path_text(proposed);
    auto proposed_name = final_component(proposed_text);
    // "." and ".." name no file.
    if (!proposed_name.empty() && proposed_name != "." && proposed_name != "..")
        return safe_download_name(proposed_name);
    if (auto parts = parse_url_parts(url)) {
        auto slash = parts->path.rfind('/');
        auto segment = slash == std::string::npos ? parts->path : parts->path.substr(slash + 1);
        if (!segment.empty()) return safe_download_name(segment);
    }
    return std::string(kFallbackName);
}

bool path_taken(const fs::path& path) {
    // The entry itself counts, not what it points to: a dangling link must not lead the download elsewhere.
    std::error_code error;
    auto status = fs::symlink_status(path, error);
    return !error && fs::exists(status);
}

fs::path free_destination(const fs::path& folder, const std::string& name, const PathTaken& taken) {
    auto candidate = folder / fw::files::path_from_text(name);
    if (!taken(candidate)) return candidate;
    auto split = split_at_last_dot(name);
    for (int n = 1; n <= kMaxNumberedVariant; ++n) {
        auto variant = folder / fw::files::path_from_text(with_suffix(split, std::to_string(n)));
        if (!taken(variant)) return variant;
    }
    // Every numbered name is taken: a unique one rather than overwriting the user's file.
    fs::path unique;
    for (int attempt = 0; attempt < 64; ++attempt) {
        unique = folder / fw::files::path_from_text(with_suffix(split, unique_suffix()));
        if (!taken(unique)) break;
    }
    return unique;
}

fs::path choose_download_destination(const fw::App& app, const std::string& url, const fs::path& proposed) {
    if (!admit_page_use<DownloadStarts>(app)) {
        note_refused_download(url);
        return {};
    }
    refusal_told = false;
    auto folder = downloads_folder(app);
    std::error_code error;
    fs::create_directories(folder, error);  // a failure shows up as a failed download
    // The engine stalls on a relative destination.
    if (auto absolute = fs::absolute(folder, error); !error) folder = absolute.lexically_normal();
    auto in_flight = app.try_state<DownloadsInFlight>();
    if (!in_flight) return free_destination(folder, download_file_name(url, proposed));
    std::lock_guard guard(in_flight->lock);
    auto chosen = free_destination(folder, download_file_name(url, proposed), [&](const fs::path& path) {
        return in_flight->destinations.contains(path) || path_taken(path);
    });
    in_flight->destinations.emplace(chosen, url);
    return chosen;
}

DownloadNotice download_notice(std::string_view product_title, const fw::DownloadFinished& finished) {
    std::string name = "file";
    if (finished.path) {
        auto shown = fw::files::path_text(finished.path->filename());
        if (!shown.empty() && is_valid_utf8(shown)) name = shown;
    }
    if (finished.success) return {std::string(product_title) + " download complete", name + " saved to Downloads"};
    return {std::string(product_title) + " download failed", "Could not download " + name};
}

void report_download(const fw::App& app, std::string_view product_title, const fw::DownloadFinished& finished) {
    if (auto in_flight = app.try_state<DownloadsInFlight>()) {
        std::lock_guard guard(in_flight->lock);
        auto& reserved = in_flight->destinations;
        auto same_url = [&](const auto& entry) { return entry.second == finished.url; };
        if (finished.path)
            reserved.erase(*finished.path);
        else if (auto found = std::ranges::find_if(reserved, same_url); found != reserved.end())
            reserved.erase(found);
    }
    auto outcome = finished;
    if (outcome.success && outcome.path && !is_saved_file(*outcome.path)) {
        std::fprintf(stderr, "[downloads] a download reported as saved left no file behind: announced as failed\n");
        outcome.success = false;
    }
    auto notifier = app.try_state<fw::Notifier>();
    if (!notifier) return;
    auto notice = download_notice(product_title, outcome);
    (void)notifier->notify(notice.title, notice.body);
}

}  // namespace svc
