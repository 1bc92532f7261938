// The program's settings saves and cookie-store writes, driven hard so that a SIGKILL lands in the middle of
// them: the real save, persist and sign-out code on the fake platform (no window, no web engine), which reaches
// thousands of writes in the time the real program needs to start once.
//
//   kill_soak_driver run <data root> <seed>   works until killed: a poll thread persists the web view's
//                                             cookies while a user thread signs in, lets the session lapse,
//                                             signs out and changes settings. It appends to <data root>/journal
//                                             "sign-in" before each sign-in, "sign-out" before each sign-out
//                                             and "signed-out" once one has finished.
//   kill_soak_driver check <data root>        prints "settings=<ok|missing|unparsable> cookies=<signed-in|
//                                             signed-out|missing|unparsable> temporaries=<n>" as the program's
//                                             own readers see the files.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "service_base/cookie_records.h"
#include "service_base/cookie_store.h"
#include "service_base/service_host.h"
#include "tests/support/fake_platform.h"
#include "tray_base/private_file.h"
#include "tray_base/settings_file.h"
#include "tray_base/state.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kIdentifier = "com.nimbo.reminders";
constexpr const char* kStartUrl = "https://www.nimbo.com/reminders";

fw::Cookie live(std::string name, std::string value, std::string domain) {
    fw::Cookie cookie;
    cookie.name = std::move(name);
    cookie.value = std::move(value);
    cookie.domain = std::move(domain);
    cookie.path = "/";
    cookie.expires = 1'900'000'000;
    return cookie;
}

std::string token(std::mt19937_64& random) {
    std::ostringstream text;
    text << std::hex << random() << random();
    return text.str();
}

// The web view's cookies: always a few of the service's ordinary ones, plus the sign-in cookies when signed in.
std::vector<fw::Cookie> jar(std::mt19937_64& random, bool signed_in) {
    std::vector<fw::Cookie> cookies{live("lang", random() % 2 ? "en-GB" : "de-DE", "www.nimbo.com"),
                                    live("visit", token(random), ".nimbo.com"),
                                    live("tracker", token(random), ".example.org")};
    if (signed_in) {
        cookies.push_back(live("X-NIMBO-WEBAUTH-TOKEN", token(random), ".nimbo.com"));
        cookies.push_back(live("X-NIMBO-WEB-SESSION-TOKEN", token(random), "signin.nimboid.com"));
    }
    return cookies;
}

void journal(const fs::path& root, const char* line) {
    // Appended and flushed before the step it announces, so that a kill during the step finds it on disk.
    int fd = ::open((root / "journal").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string text = std::string(line) + "\n";
    (void)!::write(fd, text.data(), text.size());
    ::fdatasync(fd);
    ::close(fd);
}

int run(const fs::path& root, std::uint64_t seed) {
    fw::AppConfig config;
    config.identifier = kIdentifier;
    auto test = fw::fake::make_test_app(config);
    test.platform->data_root = root;
    auto data_dir = test.app.data_dir();
    if (!data_dir) return 2;

    // What the program does at start: stale temporaries of killed writes go, the settings are read.
    auto state = std::make_shared<tray::TrayBaseState>();
    state->settings_path = *data_dir / "settings.json";
    tray::remove_stale_temporaries(state->settings_path);
    svc::remove_stale_cookie_temporaries(test.app);
    auto loaded = tray::load_settings(state->settings_path, {});
    if (!loaded) {
        std::fprintf(stderr, "load settings: %s\n", loaded.error().c_str());
        return 2;
    }
    state->settings = std::move(*loaded);
    test.app.manage(state);

    fw::WindowOptions options;
    options.label = "main";
    auto window = std::make_shared<fw::fake::FakeWindow>(options);
    test.platform->add_window(window);
    svc::CookieClock clock{[](std::chrono::milliseconds) {}, [] { return svc::unix_now(); }};

    std::mt19937_64 random(seed);
    bool signed_in = random() % 2;
    if (signed_in) journal(root, "sign-in");
    window->set_cookie_jar(jar(random, signed_in));

    std::atomic<bool> stop{false};
    std::thread poll([&] {
        while (!stop.load()) {
            if (auto persisted = svc::persist_cookies(test.app, *window, clock); !persisted)
                std::fprintf(stderr, "persist: %s\n", persisted.error().c_str());
        }
    });
    std::thread user([&] {
        for (;;) {
            switch (random() % 6) {
                case 0:  // signs in (again): new sign-in cookies
                    journal(root, "sign-in");
                    signed_in = true;
                    window->set_cookie_jar(jar(random, true));
                    break;
                case 1:  // the session lapses in the web view, which is not a sign-out
                    signed_in = false;
                    window->set_cookie_jar(jar(random, false));
                    break;
                case 2:
                    journal(root, "sign-out");
                    svc::sign_out_now(test.app, *window, kStartUrl, clock);
                    signed_in = false;
                    window->set_cookie_jar(jar(random, false));
                    journal(root, "signed-out");
                    break;
                case 3:  // the service's host seen in the web view: the host preference is saved
                    svc::note_service_host(test.app, random() % 2 ? "www.nimbo.com" : "www.nimbo.com.cn");
                    break;
                default: {  // the tray's toggles and the opacity
                    std::lock_guard guard(state->settings_lock);
                    state->settings.always_on_top = random() % 2;
                    state->settings.start_minimised = random() % 2;
                    state->settings.opacity = 0.35 + static_cast<double>(random() % 66) / 100.0;
                    if (auto saved = tray::save_settings(state->settings_path, state->settings); !saved)
                        std::fprintf(stderr, "save settings: %s\n", saved.error().c_str());
                    break;
                }
            }
            // Keeps the persist thread busy with changes without starving it.
            if (!signed_in) window->set_cookie_jar(jar(random, false));
        }
    });
    user.join();  // never returns: the process ends by SIGKILL
    stop = true;
    poll.join();
    return 0;
}

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

int check(const fs::path& root) {
    auto folder = root / kIdentifier;
    std::string settings = "missing";
    if (auto text = read_file(folder / "settings.json"))
        settings = tray::is_valid_utf8(*text) && tray::parse_settings(*text) ? "ok" : "unparsable";
    std::string cookies = "missing";
    if (auto text = read_file(folder / svc::cookie_file_name)) {
        auto parsed = svc::parse_stored_cookies(*text);
        cookies = !parsed ? "unparsable" : svc::has_auth_name(*parsed) ? "signed-in" : "signed-out";
    }
    // Anything else in the folder is a temporary file of a write that the kill interrupted (the start removes
    // them): the round's kill landed inside a write.
    int temporaries = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        auto name = it->path().filename();
        if (name != "settings.json" && name != svc::cookie_file_name) ++temporaries;
    }
    std::printf("settings=%s cookies=%s temporaries=%d\n", settings.c_str(), cookies.c_str(), temporaries);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "run" && argc == 4) return run(argv[2], std::strtoull(argv[3], nullptr, 10));
    if (mode == "check" && argc == 3) return check(argv[2]);
    std::fprintf(stderr, "usage: kill_soak_driver run <data root> <seed> | check <data root>\n");
    return 2;
}
