// The XDG autostart entry: what the file says, and that a desktop's launcher reads it back as the same command.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/gtk/gtk_facilities.h"
#include "framework/gtk/services/gtk_xdg_autostart.h"

namespace fs = std::filesystem;
using fw::gtk::desktop_exec_value;

namespace {

// A file that cannot be opened reads as an empty string, so a missing entry shows up as a failed
// comparison and not as an exception.
std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads Exec the way a launcher does: key-file unescaping, field codes ("%%" is a literal '%'), shell quoting.
std::vector<std::string> launcher_argv(const std::string& exec_value) {
    std::string file = "[Desktop Entry]\nExec=" + exec_value + "\n";
    GKeyFile* kf = g_key_file_new();
    EXPECT_TRUE(g_key_file_load_from_data(kf, file.data(), file.size(), G_KEY_FILE_NONE, nullptr));
    // This call already undoes the key file's own escaping, so a doubled backslash in the file
    // arrives here as a single one. The later steps must work on that result, in this order.
    gchar* raw = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
    std::string expanded;
    // On "%%" the extra step skips the first sign and the second is copied, so "50%%" becomes
    // "50%". A null value, from a key that could not be read, leaves the text empty.
    for (const char* p = raw; p && *p; ++p) {
        if (p[0] == '%' && p[1] == '%') ++p;
        expanded += *p;
    }
    g_free(raw);
    g_key_file_free(kf);
    gchar** argv = nullptr;
    GError* error = nullptr;
    std::vector<std::string> out;
    // Only one of the two results is set: the argument list on success, the error on failure, and
    // each branch frees its own. After a failure the list returned is empty, and the test is
    // already marked as failed.
    if (g_shell_parse_argv(expanded.c_str(), nullptr, &argv, &error)) {
        for (gchar** a = argv; *a; ++a) out.emplace_back(*a);
        g_strfreev(argv);
    } else {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
    return out;
}

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "autostart-test-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs a writable buffer and not a constant
        // string.
        path_ = mkdtemp(tmpl.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Points XDG_CONFIG_HOME (and HOME) at a temporary folder for one test and puts the old values back.
class AutostartTest : public ::testing::Test {
protected:
    // The old values must be saved before the variables are changed. Neither "config" nor "home"
    // is created here, so the code under test has to make the folders it needs.
    void SetUp() override {
        save("XDG_CONFIG_HOME");
        save("HOME");
        setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
        setenv("HOME", (dir.path() / "home").c_str(), 1);
    }
    void TearDown() override {
        // A variable that was unset before is removed again, not set to an empty string, because
        // the two can mean different things to later tests in the same process.
        for (auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    fs::path entry() const { return dir.path() / "config" / "autostart" / "com.nimbo.reminders.desktop"; }

    // A member, so the folder exists before SetUp builds paths from it and is deleted only after
    // TearDown has put the environment back.
    TempDir dir;

private:
    void save(const std::string& name) {
        const char* v = std::getenv(name.c_str());
        // The value is copied because the pointer from getenv may no longer be valid once setenv
        // changes the same variable.
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

// Two layers of escaping add up. For the argument a\b, quoting doubles the backslash, and the key
// file then doubles each of those, so the file holds four. For $HOME, quoting puts one backslash
// before the dollar sign and the key file makes it two. A percent sign is doubled whether or not
// the argument is quoted, and an empty argument must be written as "" or it would vanish.
TEST(DesktopExec, QuotesAndEscapesAsTheFormatRequires) {
    struct Case {
        std::vector<std::string> argv;
        std::string exec;
    };
    const Case cases[] = {
        {{"/usr/bin/nimbo-reminders"}, "/usr/bin/nimbo-reminders"},
        {{"/opt/My Apps/nimbo"}, "\"/opt/My Apps/nimbo\""},
        {{"/opt/nimbo", "--start-minimised"}, "/opt/nimbo --start-minimised"},
        {{"/opt/nimbo", ""}, "/opt/nimbo \"\""},
        {{"/opt/nimbo", "50%"}, "/opt/nimbo 50%%"},
        {{"/opt/100% sure/nimbo"}, "\"/opt/100%% sure/nimbo\""},
        {{"/opt/nimbo", "$HOME"}, "/opt/nimbo \"\\\\$HOME\""},
        {{"/opt/nimbo", "say \"hi\""}, "/opt/nimbo \"say \\\\\"hi\\\\\"\""},
        {{"/opt/nimbo", "a\\b"}, "/opt/nimbo \"a\\\\\\\\b\""},
        {{"/opt/nimbo", "`id`"}, "/opt/nimbo \"\\\\`id\\\\`\""},
        {{"/opt/nimbo", "it's"}, "/opt/nimbo \"it's\""},
        {{"/opt/nimbo", "a;b|c&d"}, "/opt/nimbo \"a;b|c&d\""},
        {{"/opt/nimbo", "two\nlines"}, "/opt/nimbo \"two\\nlines\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv.back());
        EXPECT_EQ(desktop_exec_value(c.argv), c.exec);
        // The exact text alone would not show that it means the right thing, so it is also parsed
        // back into the original arguments.
        EXPECT_EQ(launcher_argv(desktop_exec_value(c.argv)), c.argv);
    }
}

TEST_F(AutostartTest, EnableWritesTheEntryDisableRemovesIt) {
    auto autostart =
        fw::gtk::make_xdg_autostart_for("/opt/My Apps/nimbo", "com.nimbo.reminders", "Nimbo Reminders", {});
    ASSERT_EQ(autostart->is_enabled(), false);

    ASSERT_TRUE(autostart->enable()) << autostart->enable().error();
    EXPECT_EQ(read_file(entry()),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Nimbo Reminders\n"
              "Exec=\"/opt/My Apps/nimbo\"\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    struct stat st {};
    ASSERT_EQ(stat(entry().c_str(), &st), 0);
    // The mask keeps the permission bits along with setuid, setgid and sticky, and drops the file
    // type that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(autostart->is_enabled(), true);

    // Enabling again replaces the entry and leaves no temporary file behind.
    ASSERT_TRUE(autostart->enable());
    // Counts everything in the autostart folder, so a leftover under any name would make it more
    // than one.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry().parent_path()), fs::directory_iterator{}), 1);

    ASSERT_TRUE(autostart->disable());
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_EQ(autostart->is_enabled(), false);
    EXPECT_TRUE(autostart->disable()) << "an absent entry is already disabled";
}

TEST_F(AutostartTest, ArgumentsFollowTheExecutable) {
    auto autostart =
        fw::gtk::make_xdg_autostart_for("/usr/bin/nimbo", "com.nimbo.reminders", "Nimbo", {"--flag", "a b"});
    ASSERT_TRUE(autostart->enable());
    // The line breaks on both sides make the search match a whole line, so extra arguments after
    // the last one would fail it.
    EXPECT_NE(read_file(entry()).find("\nExec=/usr/bin/nimbo --flag \"a b\"\n"), std::string::npos);
}

TEST_F(AutostartTest, TheRealFacilityRunsThisExecutableWithoutArguments) {
    auto autostart = fw::gtk::make_xdg_autostart("com.nimbo.reminders", "Nimbo Reminders", {});
    ASSERT_TRUE(autostart->enable());
    // The link names the running test program itself. The expected text goes through
    // desktop_exec_value too, so the test holds even when the build path contains spaces.
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    ASSERT_TRUE(fs::path(exe).is_absolute());
    EXPECT_NE(read_file(entry()).find("\nExec=" + desktop_exec_value({exe}) + "\n"), std::string::npos);
}

// A relative XDG_CONFIG_HOME is treated as if it were not set, which leads to .config under HOME.
// That is why the entry is still found after the variable is removed altogether.
TEST_F(AutostartTest, WithoutAnAbsoluteConfigHomeTheEntryGoesUnderHome) {
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    auto autostart = fw::gtk::make_xdg_autostart_for("/usr/bin/nimbo", "com.nimbo.reminders", "Nimbo", {});
    ASSERT_TRUE(autostart->enable());
    EXPECT_TRUE(fs::exists(dir.path() / "home" / ".config" / "autostart" / "com.nimbo.reminders.desktop"));
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(autostart->is_enabled(), true);
}

TEST_F(AutostartTest, FailuresAreReportedWithTheirStep) {
    // A plain file where the config folder should be: the folder cannot be made.
    std::ofstream(dir.path() / "config") << "not a folder";
    auto autostart = fw::gtk::make_xdg_autostart_for("/usr/bin/nimbo", "com.nimbo.reminders", "Nimbo", {});
    // The blocked folder does not stop the object from being made; it comes out here, as an error
    // text that begins with the step that failed.
    auto enabled = autostart->enable();
    ASSERT_FALSE(enabled);
    EXPECT_TRUE(enabled.error().starts_with("mkdir: ")) << enabled.error();

    auto escaping = fw::gtk::make_xdg_autostart_for("/usr/bin/nimbo", "../evil", "Nimbo", {});
    EXPECT_FALSE(escaping->enable());
    EXPECT_FALSE(escaping->disable());
}
