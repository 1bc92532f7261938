// The settings file on real files: its exact form, the loading rules and the atomic, private write.
#include "tray_base/settings_file.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "framework/system/file_ops.h"
#include "tests/support/fake_platform.h"
#include "tests/support/test_system.h"
#include "tray_base/state.h"

namespace {

namespace fs = std::filesystem;
using fw::Json;

// The identifier becomes the name of the app's folder below the data root, which is where the
// tests look for the settings file.
fw::AppConfig app_config(std::string identifier) {
    fw::AppConfig config;
    config.identifier = std::move(identifier);
    return config;
}
// The keys are the names used in the settings file, such as "opacity", not the names of the
// struct's fields.
tray::TrayBaseConfig with_defaults(std::map<std::string, Json> defaults) {
    tray::TrayBaseConfig config;
    config.default_settings = std::move(defaults);
    return config;
}
tray::TrayBaseConfig with_file_name(std::string name) {
    tray::TrayBaseConfig config;
    config.settings_file_name = std::move(name);
    return config;
}
fw::WindowOptions window_options(std::string label) {
    fw::WindowOptions options;
    options.label = std::move(label);
    return options;
}

// The byte-exact file for untouched defaults: known entries in a fixed order, two-space indent,
// opacity with its fraction and no newline at the end. Many tests compare against it, so a change
// in formatting shows up here first.
const std::string kFreshFile = "{\n  \"opacity\": 1.0,\n  \"alwaysOnTop\": false,\n  \"startMinimised\": false\n}";

// Gives each test a private, uniquely named folder, and removes it with everything inside
// afterwards.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // The call returns 0 on success and fills in root. A failed assertion here keeps the test
        // body from running with an empty path.
        ASSERT_EQ(fw::files::create_unique_private_dir(fs::temp_directory_path(), "tray-settings-", root), 0);
    }
    void TearDown() override { fs::remove_all(root); }

    static void write(const fs::path& path, std::string_view bytes) {
        // Binary mode, here and in read, keeps the bytes as given; the comparisons are exact down
        // to line ends.
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Directory order is unspecified, so callers should compare a single name or just the count,
    // or sort first.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(root)) found.push_back(entry.path().filename().string());
        return found;
    }

    fs::path root;
};

using InitTest = TempDir;

TEST_F(InitTest, FirstStartCreatesPrivateFolderAndExactFile) {
    auto [app, platform] = fw::fake::make_test_app(app_config("com.nimbo.reminders"));
    // This folder does not exist yet, so init has to create two levels, and both are checked for
    // owner-only access below.
    platform->data_root = root / "share";

    ASSERT_TRUE(tray::init_tray_base(app, with_defaults({{"opacity", 1.0}})));

    const fs::path folder = root / "share" / "com.nimbo.reminders";
    EXPECT_EQ(read(folder / "settings.json"), kFreshFile);
    EXPECT_OWNER_ONLY(folder, 0700u);
    EXPECT_OWNER_ONLY(root / "share", 0700u);
    EXPECT_OWNER_ONLY(folder / "settings.json", 0600u);

    auto& state = app.state<tray::TrayBaseState>();
    EXPECT_EQ(state.settings_path, folder / "settings.json");
    // The configuration sets nothing but the opacity default, so this and the following checks pin
    // the defaults of the other options.
    EXPECT_EQ(state.product_title, "App");
    EXPECT_EQ(state.main_window_label, "main");
    EXPECT_TRUE(state.show_hide_item && state.show_always_on_top_item && state.show_window_on_start);
    EXPECT_FALSE(state.before_quit_hook);
    EXPECT_FALSE(app.state<tray::QuittingFlag>().value.load());
}

// The clean-up goes by the form of the name: the settings file's name between a dot and ".tmp-",
// then six characters. "a1B2c3" fits and is removed, whereas "keep" has four characters and stays,
// as do other files in the folder.
TEST_F(InitTest, StartRemovesTemporariesThatAKilledSaveLeftBehind) {
    auto [app, platform] = fw::fake::make_test_app(app_config("com.nimbo.reminders"));
    platform->data_root = root;
    const fs::path folder = root / "com.nimbo.reminders";
    fs::create_directories(folder);
    write(folder / "settings.json", kFreshFile);
    write(folder / ".settings.json.tmp-a1B2c3", "{\n  \"opa");  // what kill -9 leaves mid-write
    write(folder / ".settings.json.tmp-keep", "not ours: other length");
    write(folder / "cookies.json", "[]");

    ASSERT_TRUE(tray::init_tray_base(app, with_defaults({{"opacity", 1.0}})));

    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting makes the comparison stable.
    std::ranges::sort(left);
    EXPECT_EQ(left, (std::vector<std::string>{".settings.json.tmp-keep", "cookies.json", "settings.json"}));
    EXPECT_EQ(read(folder / "settings.json"), kFreshFile);
}

TEST_F(InitTest, WithoutDataFolderUsesTheWorkingFolder) {
    auto [app, platform] = fw::fake::make_test_app();
    platform->data_root.reset();  // the platform cannot tell where the data folder is
    auto previous = fs::current_path();
    fs::current_path(root);
    auto result = tray::init_tray_base(app, with_file_name("s.json"));
    // The working folder belongs to the whole process. It is restored before the assertions, since
    // a failing ASSERT returns at once and would leave later tests inside a folder that TearDown
    // deletes.
    fs::current_path(previous);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read(root / "s.json"), kFreshFile);
}

// Bytes that are not UTF-8 are treated differently from malformed JSON: the load fails and the
// file stays untouched, where malformed text is replaced by the defaults.
TEST_F(InitTest, InvalidUtf8FailsAndLeavesFileByteIdentical) {
    auto [app, platform] = fw::fake::make_test_app(app_config("id"));
    platform->data_root = root;
    fs::create_directories(root / "id");
    const std::string bytes = "{\"opacity\": 0.5, \"nimboHost\": \"www.nimbo.com\xff\xfe\"}";
    write(root / "id" / "settings.json", bytes);

    auto result = tray::init_tray_base(app, {});

    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("UTF-8"), std::string::npos) << result.error();
    EXPECT_EQ(read(root / "id" / "settings.json"), bytes);
    // A failed init registers no state, so other code cannot pick up half-loaded settings.
    EXPECT_FALSE(app.try_state<tray::TrayBaseState>());
}

// Only a missing file leads to defaults; a path that exists but cannot be read is an error, and
// whatever is there is left in place.
TEST_F(InitTest, SettingsPathThatCannotBeReadAsFileFails) {
    auto [app, platform] = fw::fake::make_test_app(app_config("id"));
    platform->data_root = root;
    fs::create_directories(root / "id" / "settings.json");  // a folder where the file should be
    auto result = tray::init_tray_base(app, {});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("read: ")) << result.error();
    EXPECT_TRUE(fs::is_directory(root / "id" / "settings.json"));
}

using LoadTest = TempDir;

// A file's content, the settings it should load as, and the content it should have afterwards.
struct LoadCase {
    const char* name;
    std::string file;  // content before loading
    double opacity;    // loaded
    bool always_on_top, start_minimised;
    std::string after;  // content after loading ("" = unchanged)
};

// A settings object whose unknown entry "x" is a list nested `depth` deep.
std::string nested(std::size_t depth) {
    // For depth 2 this gives {"x": [[]]}. Brackets alone are enough, as only the depth matters.
    return "{\"x\": " + std::string(depth, '[') + std::string(depth, ']') + "}";
}

// Three outcomes are told apart. A usable file stays as it is, even with entries missing. An
// opacity that needs correcting is rewritten with the unknown entries kept. A file that cannot be
// parsed, or has a known entry twice or of the wrong type, is replaced by the defaults as a whole:
// with opacity "0.5" as text, the valid nimboHost beside it is lost too. The duplicate check
// covers the top level only.
TEST_F(LoadTest, TableOfFiles) {
    const std::map<std::string, Json> defaults{{"opacity", 1.0}};
    const LoadCase cases[] = {
        {"0.94 is full opacity and is rewritten", R"({"opacity": 0.94})", 1.0, false, false, kFreshFile},
        {"too low is raised and other entries kept", R"({"opacity": 0.2, "list": [1, "two"]})", 0.35, false, false,
         "{\n  \"opacity\": 0.35,\n  \"alwaysOnTop\": false,\n  \"startMinimised\": false,\n  \"list\": [\n    1,\n"
         "    \"two\"\n  ]\n}"},
        {"integer opacity is not rewritten", "{\"opacity\": 1, \"startMinimised\": true}", 1.0, false, true, ""},
        {"entries in any order", R"({"startMinimised": true, "alwaysOnTop": true, "opacity": 0.5})", 0.5, true, true,
         ""},
        {"missing entries take their defaults", R"({})", 1.0, false, false, ""},
        {"opacity as text", R"({"opacity": "0.5", "nimboHost": "www.nimbo.com"})", 1.0, false, false, kFreshFile},
        {"empty file", "", 1.0, false, false, kFreshFile},
        {"opacity twice", R"({"opacity": 0.5, "opacity": 0.6})", 1.0, false, false, kFreshFile},
        {"startMinimised twice", R"({"startMinimised": true, "startMinimised": true})", 1.0, false, false, kFreshFile},
        {"flag of another type", R"({"alwaysOnTop": 1})", 1.0, false, false, kFreshFile},
        {"not an object", R"([{"opacity": 0.5}])", 1.0, false, false, kFreshFile},
        {"text after the object", R"({"opacity": 0.5} {})", 1.0, false, false, kFreshFile},
        {"truncated", R"({"opacity": 0.5, "alwaysOn)", 1.0, false, false, kFreshFile},
        {"comment", "{\"opacity\": 0.5 /* half */}", 1.0, false, false, kFreshFile},
        {"nested duplicate is carried", R"({"windowBounds": {"opacity": 1, "opacity": 2}})", 1.0, false, false, ""},
        {"nesting of a plausible depth is carried", nested(100), 1.0, false, false, ""},
        // Copying or writing a value nested this deep would exhaust the stack at every start.
        {"nesting 200,000 deep", nested(200000), 1.0, false, false, kFreshFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = root / "settings.json";
        // Truncates what the previous case left, so the cases do not affect each other.
        write(path, c.file);
        auto loaded = tray::load_settings(path, defaults);
        ASSERT_TRUE(loaded) << loaded.error();
        EXPECT_EQ(loaded->opacity, c.opacity);
        EXPECT_EQ(loaded->always_on_top, c.always_on_top);
        EXPECT_EQ(loaded->start_minimised, c.start_minimised);
        // An empty expectation stands for "unchanged". It does not clash with the empty-file case,
        // which expects the defaults to be written.
        EXPECT_EQ(read(path), c.after.empty() ? c.file : c.after);
    }
}

// Known entries come first in their fixed order, then windowBounds, then the rest in byte order,
// which puts "Zeta" before "alpha". Keys inside nested objects are sorted as well, so "h" precedes
// "w" whatever the input order. A null in an unknown entry is kept.
TEST_F(LoadTest, CarriedValuesComeBackInTheirForm) {
    const fs::path path = root / "settings.json";
    write(
        path,
        R"({"windowBounds":{"y":2,"x":1,"size":{"w":3,"h":4}},"Zeta":[],"alpha":{},"opacity":0.5,"nimboHost":null,"b":"é\n"})");
    auto loaded = tray::load_settings(path, {});
    ASSERT_TRUE(loaded);
    // Loading has nothing to correct here, so only this save brings the file into its standard
    // form.
    ASSERT_TRUE(tray::save_settings(path, *loaded));
    EXPECT_EQ(read(path),
              "{\n"
              "  \"opacity\": 0.5,\n"
              "  \"alwaysOnTop\": false,\n"
              "  \"startMinimised\": false,\n"
              "  \"windowBounds\": {\n"
              "    \"size\": {\n"
              "      \"h\": 4,\n"
              "      \"w\": 3\n"
              "    },\n"
              "    \"x\": 1,\n"
              "    \"y\": 2\n"
              "  },\n"
              "  \"Zeta\": [],\n"
              "  \"alpha\": {},\n"
              "  \"b\": \"é\\n\",\n"
              "  \"nimboHost\": null\n"
              "}");
}

TEST_F(LoadTest, NullWindowBoundsIsAbsentAndDropped) {
    const fs::path path = root / "settings.json";
    const std::string text = "{\"opacity\": 1.0, \"windowBounds\": null}";
    write(path, text);
    auto loaded = tray::load_settings(path, {});
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->window_bounds);
    EXPECT_EQ(read(path), text);  // nothing to correct, so not rewritten
    // The null entry disappears with the next save, because an absent value is left out when
    // writing.
    ASSERT_TRUE(tray::save_settings(path, *loaded));
    EXPECT_EQ(read(path), kFreshFile);
}

// Configured defaults pass through checks of their own: opacity 0.2 is raised to 0.35, and "yes"
// is no flag, so alwaysOnTop falls back to false. Unlike a wrong type in the file, one bad default
// does not discard the others.
TEST_F(LoadTest, MissingFileTakesEveryDefault) {
    const fs::path path = root / "new" / "settings.json";
    auto loaded = tray::load_settings(path, {{"opacity", 0.2},
                                             {"alwaysOnTop", "yes"},
                                             {"startMinimised", true},
                                             {"windowBounds", {{"w", 1}}},
                                             {"nimboHost", "www.nimbo.com.cn"}});
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->opacity, 0.35);
    EXPECT_FALSE(loaded->always_on_top);
    EXPECT_TRUE(loaded->start_minimised);
    EXPECT_EQ(loaded->window_bounds, Json({{"w", 1}}));
    EXPECT_EQ(loaded->extra.at("nimboHost"), "www.nimbo.com.cn");
    // The load itself has created the folder "new" and written the resulting settings there.
    EXPECT_EQ(read(path),
              "{\n  \"opacity\": 0.35,\n  \"alwaysOnTop\": false,\n  \"startMinimised\": true,\n  \"windowBounds\": "
              "{\n    \"w\": 1\n  },\n  \"nimboHost\": \"www.nimbo.com.cn\"\n}");
}

// A missing file has to be created during the load, so a folder that cannot be made turns into a
// load error, and the defaults are not returned without being saved.
TEST_F(LoadTest, DefaultsThatCannotBeWrittenFailTheLoad) {
    write(root / "blocker", "a file, not a folder");
    auto loaded = tray::load_settings(root / "blocker" / "settings.json", {});
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().starts_with("mkdir: ")) << loaded.error();
}

// Values are held between 0.35 and 1, and those within about 0.0001 of 0.94 count as full opacity:
// 0.93991 is 0.00009 away and gives 1.0, while 0.94011 is 0.00011 away and stays. Anything not
// finite gives 1.0, so minus infinity is not raised to 0.35 as -3 is.
TEST(NormaliseOpacity, Table) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, double> cases[] = {
        {-3, 0.35},    {0.2, 0.35},   {0.35, 0.35},        {0.5, 0.5},         {0.9398, 0.9398}, {0.94, 1.0},
        {0.9401, 1.0}, {0.9399, 1.0}, {0.93991, 1.0},      {0.94011, 0.94011}, {1.0, 1.0},       {7, 1.0},
        {inf, 1.0},    {-inf, 1.0},   {std::nan(""), 1.0}, {0.0, 0.35},
    };
    for (auto [in, out] : cases) EXPECT_EQ(tray::normalise_opacity(in), out) << "for " << in;
}

// This form lists its keys alphabetically, unlike the file, where opacity comes first. Absent
// window bounds are left out entirely and not written as null.
TEST(SettingsToJson, KeysAndOrder) {
    tray::PersistedSettings fresh;
    EXPECT_EQ(tray::settings_to_json(fresh).dump(), R"({"alwaysOnTop":false,"opacity":1.0,"startMinimised":false})");

    tray::PersistedSettings full;
    full.window_bounds = Json{{"x", 1}};
    full.extra["nimboHost"] = "www.nimbo.com";
    full.extra["opacity"] = 0.1;  // a host entry under a known name never shadows the real one
    EXPECT_EQ(tray::settings_to_json(full).dump(),
              R"({"alwaysOnTop":false,"nimboHost":"www.nimbo.com","opacity":1.0,"startMinimised":false,)"
              R"("windowBounds":{"x":1}})");
}

TEST(RenderSettings, NumbersAndRefusals) {
    tray::PersistedSettings settings;
    // The sum is not exactly 0.3; the text must carry enough digits to read back as the same
    // double. The 36 characters compared below end just after that line's comma and newline.
    settings.opacity = 0.1 + 0.2;
    EXPECT_EQ(tray::render_settings(settings)->substr(0, 36), "{\n  \"opacity\": 0.30000000000000004,\n");
    // JSON has no way to write NaN, so rendering must refuse it.
    settings.opacity = std::nan("");
    EXPECT_FALSE(tray::render_settings(settings));
    // Made valid again so that the next refusal can come only from the bad string.
    settings.opacity = 1.0;
    settings.extra["bad"] = std::string("\xff");
    auto rendered = tray::render_settings(settings);
    ASSERT_FALSE(rendered);
    EXPECT_TRUE(rendered.error().starts_with("serialize: "));
}

using SaveTest = TempDir;

TEST_F(SaveTest, ReplacesWholeFilePrivatelyWithoutLeftovers) {
    const fs::path path = root / "settings.json";
    // Far longer than the new content: if the file were overwritten in place without being cut,
    // the old tail would still be there.
    write(path, std::string(4096, ' ') + "{}");
    // Starts out readable by others, to show that the saved file does not take over the old file's
    // permissions.
    fs::permissions(path, fs::perms(0644));
    tray::PersistedSettings settings;
    settings.always_on_top = true;
    ASSERT_TRUE(tray::save_settings(path, settings));
    EXPECT_EQ(read(path), "{\n  \"opacity\": 1.0,\n  \"alwaysOnTop\": true,\n  \"startMinimised\": false\n}");
    EXPECT_OWNER_ONLY(path, 0600u);
    EXPECT_EQ(names(), std::vector<std::string>{"settings.json"});
}

// Covers two stages of failure: text that cannot be rendered, and a finished temporary file that
// cannot be moved into place.
TEST_F(SaveTest, FailedSaveLeavesOldFile) {
    const fs::path path = root / "settings.json";
    write(path, kFreshFile);
    tray::PersistedSettings settings;
    settings.extra["bad"] = std::string("\xc3");  // cannot be written as JSON text
    EXPECT_FALSE(tray::save_settings(path, settings));
    fs::create_directories(root / "target.json");
    auto renamed = tray::save_settings(root / "target.json", {});  // a folder stands in the way of the rename
    ASSERT_FALSE(renamed);
    EXPECT_TRUE(renamed.error().starts_with("rename: ")) << renamed.error();
    EXPECT_EQ(read(path), kFreshFile);
    // The two names are settings.json and the target.json folder.
    EXPECT_EQ(names().size(), 2u);  // no temporary file left behind
}

TEST(Utf8, Validation) {
    EXPECT_TRUE(tray::is_valid_utf8("plain \xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80"));
    // In order: a byte that cannot occur, a cut-off sequence, two overlong forms of "/", a
    // surrogate, a code point above U+10FFFF, a lone continuation byte and another cut-off
    // sequence.
    for (std::string_view bad :
         {"\xff", "\xc3", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80", "\xe2\x80"})
        EXPECT_FALSE(tray::is_valid_utf8(bad)) << testing::PrintToString(std::string(bad));
}

TEST_F(InitTest, SetOpacitySavesOnlyAChangeAndAppliesIt) {
    auto [app, platform] = fw::fake::make_test_app(app_config("id"));
    platform->data_root = root;
    fs::create_directories(root / "id");
    const fs::path path = root / "id" / "settings.json";
    write(path, R"({"opacity": 0.5})");
    ASSERT_TRUE(tray::init_tray_base(app, {}));
    // Added before the opacity changes, as the effect is checked on this window.
    platform->add_window(std::make_shared<fw::fake::FakeWindow>(window_options("main")));

    // Going from 0.5 to 1.0 is a change, so it is saved and applied: native alpha becomes 255 and
    // the page's own opacity style is cleared.
    tray::set_opacity(app, 1.0);
    EXPECT_EQ(read(path), kFreshFile);
    auto window = platform->fake_window("main");
    EXPECT_EQ(window->native_alpha, 255);
    EXPECT_EQ(window->scripts.back(), "document.documentElement.style.opacity = '';");

    // With the file gone, even a write of identical content would be noticed.
    fs::remove(path);
    tray::set_opacity(app, 1.0);  // unchanged: no write
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
