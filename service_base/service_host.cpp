#include "service_base/service_host.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "framework/web/url.h"
#include "service_base/cookie_records.h"
#include "service_base/domain_names.h"
#include "service_base/service_profile.h"
#include "tray_base/settings_file.h"
#include "tray_base/state.h"

namespace svc {

namespace {

// The start URL state: created once at set-up, then only its host changes.
struct StartUrlState {
    // Guards the URL below; readers take a copy while holding it.
    std::mutex lock;
    std::string url;
};

StartUrlState& start_url_state() {
    static StartUrlState state;
    return state;
}

// The URL's text with its host replaced, or nothing when the host could not stand in a URL.
std::optional<std::string> with_host(fw::Url url, const std::string& host) {
    if (!fw::is_url_host(host)) return std::nullopt;
    url.host = host;
    return fw::url_text(url);
}

// An auth cookie on record for the China-mainland service or its identity provider: that account lives on the
// China-mainland web host, whatever the preference says.
bool china_sign_in_on_record(const fw::App& app) {
    auto stored = load_stored_cookies(app);
    // A store that cannot be loaded counts as no sign-in, which leaves the choice to the stored
    // preference.
    if (!stored) return false;
    for (const auto& cookie : *stored) {
        if (!is_auth_cookie_name(cookie.name)) continue;
        auto domain = ascii_lower(without_leading_dots(cookie.domain));
        if (is_or_under(domain, service_profile.china_domain) ||
            is_or_under(domain, service_profile.china_identity_domain))
            return true;
    }
    return false;
}

// An absent or non-string entry gives nothing. The text goes through canonical_web_host, so an
// edited settings file cannot put a foreign host into the start URL.
std::optional<std::string> stored_preference(const fw::App& app) {
    auto state = app.try_state<tray::TrayBaseState>();
    if (!state) return std::nullopt;
    std::string text;
    {
        // Held only while the text is copied out.
        std::lock_guard guard(state->settings_lock);
        auto found = state->settings.extra.find(std::string(host_preference_key));
        if (found == state->settings.extra.end() || !found->second.is_string()) return std::nullopt;
        text = found->second.get<std::string>();
    }
    return canonical_web_host(text);
}

}  // namespace

std::optional<std::string> canonical_web_host(std::string_view host) {
    auto normalised = ascii_lower(without_leading_dots(host));
    const auto& p = service_profile;
    if (normalised == p.global_domain || normalised == p.global_web_host) return std::string(p.global_web_host);
    if (normalised == p.china_domain || normalised == p.china_web_host) return std::string(p.china_web_host);
    return std::nullopt;
}

fw::Result<std::string> initial_start_url(const fw::App& app, const std::string& start_url_text) {
    auto url = fw::parse_url(start_url_text);
    if (!url) url = fw::parse_url("https://" + std::string(service_profile.global_web_host));
    if (!url) return fw::fail("fallback");

    std::optional<std::string> host;
    if (china_sign_in_on_record(app))
        host = std::string(service_profile.china_web_host);
    else
        host = stored_preference(app);

    std::string chosen = fw::url_text(*url);
    if (host) {
        if (auto changed = with_host(*url, *host)) {
            save_host_preference(app, *host);
            chosen = *changed;
        }
    }
    auto& state = start_url_state();
    std::lock_guard guard(state.lock);
    state.url = chosen;
    return chosen;
}

void save_host_preference(const fw::App& app, std::string_view host) {
    auto canonical = canonical_web_host(host);
    if (!canonical) return;
    auto state = app.try_state<tray::TrayBaseState>();
    if (!state) return;
    // The settings file is written under the settings lock, so saves never interleave.
    std::lock_guard guard(state->settings_lock);
    // A missing key is created here as null, which is not a string, so a first save passes the
    // comparison below and is written.
    auto& entry = state->settings.extra[std::string(host_preference_key)];
    if (entry.is_string() && entry.get<std::string>() == *canonical) return;
    entry = *canonical;
    auto saved = tray::save_settings(state->settings_path, state->settings);
    if (!saved) std::fprintf(stderr, "[nimbo] save host preference: %s\n", std::string(saved.error()).c_str());
}

void note_service_host(const fw::App& app, std::string_view host) {
    auto canonical = canonical_web_host(host);
    if (!canonical) return;
    save_host_preference(app, *canonical);

    auto& state = start_url_state();
    std::lock_guard guard(state.lock);
    auto url = fw::parse_url(state.url);
    if (!url) return;
    if (url->host == canonical) return;
    if (auto changed = with_host(std::move(*url), *canonical)) state.url = *changed;
}

std::string current_start_url() {
    auto& state = start_url_state();
    std::lock_guard guard(state.lock);
    return state.url;
}

void clear_host_preference(const fw::App& app) {
    auto state = app.try_state<tray::TrayBaseState>();
    if (!state) return;
    std::lock_guard guard(state->settings_lock);
    // Nothing was stored, so the file needs no rewrite.
    if (state->settings.extra.erase(std::string(host_preference_key)) == 0) return;
    auto saved = tray::save_settings(state->settings_path, state->settings);
    if (!saved) std::fprintf(stderr, "[nimbo] clear host preference: %s\n", std::string(saved.error()).c_str());
}

}  // namespace svc
