// The XDG base directory variables: a relative value is invalid and ignored, by this process and by GLib (whose
// own reading takes any value) once the start has dropped it.
#include "framework/gtk/system/gtk_xdg_environment.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using fw::gtk::kept_xdg_value;

// A single-path variable is kept only when its value starts with a slash. The list variables are
// filtered entry by entry: "/usr/local/share:share:/usr/share:" loses the relative "share" and the
// empty entry after the last colon. When no entry survives, as with "etc:xdg", the result is
// nullopt and not an empty string.
TEST(XdgEnvironment, OnlyAbsolutePathsAreKept) {
    struct Case {
        const char* name;
        const char* value;
        std::optional<std::string> kept;
    } cases[] = {
        {"XDG_DATA_HOME", "/home/u/.local/share", "/home/u/.local/share"},
        {"XDG_DATA_HOME", "data", std::nullopt},
        {"XDG_DATA_HOME", "./data", std::nullopt},
        {"XDG_DATA_HOME", "~/data", std::nullopt},  // no shell expands it for the program
        {"XDG_DATA_HOME", "", std::nullopt},
        {"XDG_CONFIG_HOME", "config", std::nullopt},
        {"XDG_CACHE_HOME", "../cache", std::nullopt},
        {"XDG_STATE_HOME", "state", std::nullopt},
        {"XDG_RUNTIME_DIR", "run/user/1000", std::nullopt},
        {"XDG_RUNTIME_DIR", "/run/user/1000", "/run/user/1000"},
        {"XDG_DATA_DIRS", "/usr/local/share:share:/usr/share:", "/usr/local/share:/usr/share"},
        {"XDG_CONFIG_DIRS", "etc:xdg", std::nullopt},
        {"XDG_CONFIG_DIRS", "/etc/xdg", "/etc/xdg"},
    };
    for (const auto& c : cases) EXPECT_EQ(kept_xdg_value(c.name, c.value), c.kept) << c.name << "=" << c.value;
}

// GLib caches its user directories at the first call that asks for them, so the environment has to
// be complete before any g_get_user_* call in this process. The variables stay changed for tests
// that run later.
TEST(XdgEnvironment, TheStartDropsRelativeValuesBeforeGlibReadsThem) {
    ::setenv("HOME", "/tmp/nimbo-xdg-home", 1);
    ::setenv("XDG_DATA_HOME", "relative/data", 1);
    ::setenv("XDG_CONFIG_HOME", "/tmp/nimbo-xdg-config", 1);
    ::setenv("XDG_CACHE_HOME", "cache", 1);
    ::setenv("XDG_DATA_DIRS", "share:/usr/share", 1);
    fw::gtk::ignore_invalid_xdg_directories();
    EXPECT_EQ(std::getenv("XDG_DATA_HOME"), nullptr);
    EXPECT_EQ(std::getenv("XDG_CACHE_HOME"), nullptr);
    EXPECT_STREQ(std::getenv("XDG_CONFIG_HOME"), "/tmp/nimbo-xdg-config");
    EXPECT_STREQ(std::getenv("XDG_DATA_DIRS"), "/usr/share");
    // With the variable gone, GLib falls back to a folder under HOME, which is why HOME is set
    // above.
    EXPECT_STREQ(g_get_user_data_dir(), "/tmp/nimbo-xdg-home/.local/share");
    EXPECT_STREQ(g_get_user_cache_dir(), "/tmp/nimbo-xdg-home/.cache");
    EXPECT_STREQ(g_get_user_config_dir(), "/tmp/nimbo-xdg-config");
}

}  // namespace
