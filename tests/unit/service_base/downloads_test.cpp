/*
 * Checks how a download gets its name, its destination and its closing notification. The naming
 * functions run through tables, the search for a free path runs against real temporary folders or
 * a recording predicate, and the route from request to report runs on a fake platform. On that
 * route a request picks and reserves a path, the test plays the engine by writing the file or
 * leaving it out, and the report releases the reservation and shows a notice. DownloadGate holds
 * what those last tests share, including a clock that moves only when a test moves it.
 */
#include "service_base/downloads.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "framework/system/file_ops.h"
#include "service_base/user_action_gates.h"
#include "tests/support/fake_platform.h"
#include "tests/support/test_system.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder under the test's temporary directory, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        // The process id keeps test processes running side by side apart, and the counter keeps
        // the folders within one process apart.
        path_ = fs::path(::testing::TempDir()) /
                ("downloads-" + std::to_string(fw::files::process_id()) + "-" + std::to_string(counter_++));
        // Process ids come round again, so whatever an interrupted run left under the same name is
        // cleared first.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempFolder() {
        // The overload with an error code does not throw on a failed removal; an exception leaving
        // a destructor would end the whole test run.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    // The temporary stream closes at the end of the statement, so the one-byte file is on disk
    // when this returns.
    void touch(const std::string& name) const { std::ofstream(path_ / name) << "x"; }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

// The last component of the proposed name wins, even with a trailing slash: "/tmp/dir/" gives
// "dir". A proposal of "." or ".." names no file, so the URL's last segment is used, without query
// or fragment and with its percent escapes left as they are. With no such segment the name is
// "download".
TEST(DownloadName, ChoosesProposedNameThenUrlSegmentThenFallback) {
    struct Case {
        const char* url;
        const char* proposed;
        const char* name;
    };
    const Case cases[] = {
        {"https://www.nimbo.com/export/x.bin", "/home/u/Downloads/report.pdf", "report.pdf"},
        {"https://www.nimbo.com/export/x.bin", "report.pdf", "report.pdf"},
        {"https://www.nimbo.com/export/list%20one.csv?id=3#top", "", "list%20one.csv"},
        {"https://www.nimbo.com/export/", "", "download"},
        {"https://www.nimbo.com", "", "download"},
        {"not a url", "", "download"},
        {"https://www.nimbo.com/export/x.bin", "/tmp/dir/", "dir"},
        {"https://www.nimbo.com/export/x.bin", "/tmp/..", "x.bin"},
        {"https://www.nimbo.com/export/x.bin", ".", "x.bin"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(svc::download_file_name(c.url, c.proposed), c.name) << c.url << " | " << c.proposed;
}

// A device name counts only as the whole part before the first dot, in either case and with
// trailing spaces ignored. That part is replaced and the rest kept, so "Com1.tar.gz" becomes
// "download.tar.gz", while "COM10" and "console.log" pass unchanged.
TEST(DownloadName, ServerGivenNamesStayInsideTheFolderAndNameNoDevice) {
    struct Case {
        // A std::string, because one case holds a NUL byte: built from a pointer and the length 7,
        // it keeps the text after the NUL, which a plain C string would lose.
        std::string given;
        std::string safe;
    };
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {".profile", ".profile"},
        {"../x", "x"},
        {"a/b", "b"},
        {"a\\b", "b"},
        {"..\\..\\evil.exe", "evil.exe"},
        {"..", "download"},
        {".", "download"},
        {"...", "download"},
        {"/", "download"},
        {"", "download"},
        {"CON", "download"},
        {"con", "download"},
        {"nul.txt", "download.txt"},
        {"Com1.tar.gz", "download.tar.gz"},
        {"LPT9", "download"},
        {"aux .txt", "download.txt"},
        {"COM10", "COM10"},
        {"console.log", "console.log"},
        {"name. . ", "name"},
        {"CON. ", "download"},
        {std::string("a\0b.txt", 7), "ab.txt"},
        {"line\nbreak\t.txt", "linebreak.txt"},
        {"bell\x07\x7f.txt", "bell.txt"},
        {"c1\xc2\x85x.txt", "c1x.txt"},
        // A C1 control put together by removing what stood between its two bytes (found by fuzzing).
        {"a\xc2\x01\x91.txt", "a.txt"},
        {"a\xc2\xc2\x80\x80.txt", "a.txt"},
        {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
        {"\x01\x02", "download"},
    };
    for (const auto& c : cases) EXPECT_EQ(svc::safe_download_name(c.given), c.safe) << c.given;
}

// The lowest free number is taken, so a gap is filled: with "report.pdf" and "report (2).pdf"
// present the answer is "report (1).pdf". A leading dot starts no extension, which is why
// ".profile" gets its number at the end.
TEST(DownloadDestination, FreeVariantsSplitAtTheLastDot) {
    struct Case {
        const char* name;
        std::vector<std::string> present;
        const char* chosen;
    };
    const Case cases[] = {
        {"report.pdf", {}, "report.pdf"},
        {"report.pdf", {"report.pdf"}, "report (1).pdf"},
        {"report.pdf", {"report.pdf", "report (1).pdf"}, "report (2).pdf"},
        {"report.pdf", {"report.pdf", "report (2).pdf"}, "report (1).pdf"},
        {"data", {"data"}, "data (1)"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (1).gz"},
        {".profile", {".profile"}, ".profile (1)"},
        {"download", {"download"}, "download (1)"},
        {"download", {"download", "download (1)"}, "download (2)"},
    };
    for (const auto& c : cases) {
        // A new folder for each row, so files touched for one case cannot take names in the next.
        TempFolder folder;
        for (const auto& name : c.present) folder.touch(name);
        EXPECT_EQ(svc::free_destination(folder.path(), c.name), folder.path() / c.chosen) << c.name;
    }
}

// An existence check that follows links reports a dangling link as absent. Here the link's target
// is never created, so the name counts as taken only if the link itself is looked at.
TEST(DownloadDestination, AFolderOrDanglingLinkCountsAsTaken) {
    TempFolder folder;
    fs::create_directory(folder.path() / "report.pdf");
    std::error_code refused;
    fs::create_symlink(folder.path() / "nowhere", folder.path() / "report (1).pdf", refused);
    if (refused) {
        // Making links takes a privilege on Windows; the folder alone must still count.
        EXPECT_EQ(svc::free_destination(folder.path(), "report.pdf"), folder.path() / "report (1).pdf");
        return;
    }
    EXPECT_EQ(svc::free_destination(folder.path(), "report.pdf"), folder.path() / "report (2).pdf");
}

TEST(DownloadDestination, AllNumberedNamesTakenGivesAUniqueNameInsteadOfOverwriting) {
    TempFolder folder;
    folder.touch("report.pdf");
    // Together with the plain name this fills 10,000 names. What the fallback puts between the
    // parentheses is left open; the checks below ask only for an unused name in the same folder
    // with its extension kept.
    for (int n = 1; n <= 9999; ++n) folder.touch("report (" + std::to_string(n) + ").pdf");
    auto chosen = svc::free_destination(folder.path(), "report.pdf");
    EXPECT_EQ(chosen.parent_path(), folder.path());
    EXPECT_FALSE(fs::exists(chosen)) << chosen;
    EXPECT_TRUE(chosen.filename().string().starts_with("report (")) << chosen;
    EXPECT_EQ(chosen.extension(), ".pdf");
}

TEST(DownloadDestination, OnlyTheTenThousandthCheckGoesPastTheNumberedNames) {
    // With a predicate instead of files: names 1..9999 are tried in order, and nothing beyond them.
    std::vector<std::string> asked;
    // Answers "taken" to every question and records the order of asking. The search therefore has
    // to stop by itself, since no name will ever be reported free.
    auto all_taken = [&](const fs::path& path) {
        asked.push_back(path.filename().string());
        return true;
    };
    auto chosen = svc::free_destination("/d", "data", all_taken);
    // The plain name and the numbers 1 to 9999 make 10,000 questions, so 10,001 means at least one
    // more name was asked about after them. Being an assertion, it also guards the indexing below.
    ASSERT_GE(asked.size(), 10001u);
    EXPECT_EQ(asked[0], "data");
    EXPECT_EQ(asked[1], "data (1)");
    EXPECT_EQ(asked[9999], "data (9999)");
    EXPECT_NE(chosen, fs::path("/d/data"));
    EXPECT_EQ(chosen.parent_path(), fs::path("/d"));
}

TEST(DownloadFolder, DesktopFolderThenHomeThenWorkingFolder) {
    auto test = fw::fake::make_test_app();
    test.platform->download_dir = fs::path("/srv/desk/Downloads");
    EXPECT_EQ(svc::downloads_folder(test.app), fs::path("/srv/desk/Downloads"));

    // With no desktop folder the answer rests on the home variable, which the rest of the test
    // changes for the whole process.
    test.platform->download_dir.reset();
    // The home folder's variable of the platform: HOME, or USERPROFILE on Windows.
    const char* variable = fw::files::home_variable();
    const char* saved_home = std::getenv(variable);
    std::optional<std::string> home;
    // Copied into a string because the pointer from getenv may stop being valid once the
    // environment is changed.
    if (saved_home) home = saved_home;
    fw::fake::set_environment(variable, "/home/someone");
    EXPECT_EQ(svc::downloads_folder(test.app), fs::path("/home/someone/Downloads"));
    fw::fake::set_environment(variable, std::nullopt);
    // With neither a desktop folder nor a home variable, the result is relative to the working
    // folder.
    EXPECT_EQ(svc::downloads_folder(test.app), fs::path("./Downloads"));
    // Puts the old value back, or leaves the variable unset if it was unset before. The checks
    // above are EXPECTs, so a failed one still reaches this line.
    fw::fake::set_environment(variable, home);
}

TEST(DownloadRequested, CreatesTheFolderWithParentsAndAvoidsTakenNames) {
    TempFolder root;
    auto test = fw::fake::make_test_app();
    // Neither "deep" nor "Downloads" exists yet, so choosing a destination has to create both
    // levels.
    test.platform->download_dir = root.path() / "deep" / "Downloads";
    test.app.manage(std::make_shared<svc::DownloadStarts>());
    auto first = svc::choose_download_destination(test.app, "https://www.nimbo.com/f/report.pdf", "");
    EXPECT_TRUE(fs::is_directory(root.path() / "deep" / "Downloads"));
    EXPECT_EQ(first, root.path() / "deep" / "Downloads" / "report.pdf");
    // Puts the file on disk as the engine would, so the second request finds the name taken and
    // moves to "report (1).pdf".
    std::ofstream(first) << "saved";
    auto second = svc::choose_download_destination(test.app, "https://www.nimbo.com/f/report.pdf", "report.pdf");
    EXPECT_EQ(second, root.path() / "deep" / "Downloads" / "report (1).pdf");
}

TEST(DownloadRequested, RelativeFolderBecomesAbsolute) {
    TempFolder root;
    auto saved = fs::current_path();
    fs::current_path(root.path());
    auto test = fw::fake::make_test_app();
    test.platform->download_dir = fs::path("rel") / "Downloads";
    test.app.manage(std::make_shared<svc::DownloadStarts>());
    auto chosen = svc::choose_download_destination(test.app, "https://x.nimbo.com/a.txt", "");
    // The working folder belongs to the whole process. It is put back before the checks and before
    // the temporary folder is removed, which some systems refuse while a process stands in it.
    fs::current_path(saved);
    EXPECT_TRUE(chosen.is_absolute()) << chosen;
    // The temporary directory may itself be reached through a link, while the working folder is
    // reported with links resolved; canonical brings both sides to the same form.
    EXPECT_EQ(chosen, fs::canonical(root.path()) / "rel" / "Downloads" / "a.txt");
}

TEST(DownloadNotice, TitlesAndBodies) {
    struct Case {
        std::optional<fs::path> path;
        bool success;
        const char* title;
        const char* body;
    };
    // The success flag chooses the title and the body's wording, and the path supplies only its
    // last component. "file" takes that place when there is no path, when the path ends in a slash
    // and so has an empty last component, or when the name cannot be shown.
    const Case cases[] = {
        {fs::path("/home/u/Downloads/a.txt"), true, "Nimbo Reminders download complete", "a.txt saved to Downloads"},
        {fs::path("/home/u/Downloads/a.txt"), false, "Nimbo Reminders download failed", "Could not download a.txt"},
        {std::nullopt, true, "Nimbo Reminders download complete", "file saved to Downloads"},
        {std::nullopt, false, "Nimbo Reminders download failed", "Could not download file"},
        {fs::path("/home/u/Downloads/"), true, "Nimbo Reminders download complete", "file saved to Downloads"},
        {fs::path("/home/u/Downloads") / fw::fake::unshowable_file_name(), true, "Nimbo Reminders download complete",
         "file saved to Downloads"},
    };
    for (const auto& c : cases) {
        auto notice = svc::download_notice("Nimbo Reminders", fw::DownloadFinished{"https://x/y", c.path, c.success});
        EXPECT_EQ(notice.title, c.title);
        EXPECT_EQ(notice.body, c.body);
    }
}

TEST(DownloadFinished, ShowsOneNotificationAndTouchesNoWindow) {
    auto test = fw::fake::make_test_app();
    test.app.manage<fw::Notifier>(test.platform->notifier);
    fw::WindowOptions options;
    options.label = "main";
    auto window = std::make_shared<fw::fake::FakeWindow>(options);
    test.platform->add_window(window);
    TempFolder folder;
    // The file has to exist: a success report whose file is absent is announced as failed.
    folder.touch("a.txt");
    svc::report_download(test.app, "Nimbo Reminders",
                         fw::DownloadFinished{"https://x/a.txt", folder.path() / "a.txt", true});
    ASSERT_EQ(test.platform->notifier->shown.size(), 1u);
    // The folder here is really called "downloads-" plus numbers, so "Downloads" in the body is
    // fixed wording and not taken from the path.
    EXPECT_EQ(test.platform->notifier->shown[0], std::make_pair(std::string("Nimbo Reminders download complete"),
                                                                std::string("a.txt saved to Downloads")));
    EXPECT_TRUE(window->calls_snapshot().empty());
    EXPECT_EQ(test.platform->drain(), 0);
}

// The main window whose user's presses downloads are counted against, the gate on an injected clock, the names
// in flight, and a Downloads folder.
struct DownloadGate {
    DownloadGate() {
        test.platform->download_dir = folder.path();
        fw::WindowOptions options;
        options.label = "main";
        window = std::make_shared<fw::fake::FakeWindow>(options);
        test.platform->add_window(window);
        starts = std::make_shared<svc::DownloadStarts>();
        // Reads the member at each call, so a test moves time by changing `now`. The lambda holds
        // this object's address, so a DownloadGate must stay where it was built.
        starts->now = [this] { return now; };
        test.app.manage(starts);
        test.app.manage(std::make_shared<svc::DownloadsInFlight>());
        test.app.manage<fw::Notifier>(test.platform->notifier);
    }
    // An empty path from here means the download was refused.
    fs::path choose(const std::string& name) {
        return svc::choose_download_destination(test.app, "https://www.nimbo.com/files/" + name, name);
    }
    void press() {
        // The window's input is written under the window's own lock, stamped with the gate's time
        // and not the real one.
        std::lock_guard guard(window->lock);
        window->input = {true, now};
    }
    // The URL differs from the ones choose() uses, so a reservation released through here is found
    // by its path.
    void finish(const fs::path& path, bool success) {
        svc::report_download(test.app, "Nimbo Reminders", fw::DownloadFinished{"https://www.nimbo.com/f", path, success});
    }

    fw::fake::TestApp test = fw::fake::make_test_app();
    TempFolder folder;
    std::shared_ptr<fw::fake::FakeWindow> window;
    std::shared_ptr<svc::DownloadStarts> starts;
    fw::InputClock::time_point now{std::chrono::hours(2)};
};

TEST(DownloadRequested, WithoutAPressOnlyAFewAMinuteAndAPressLendsTen) {
    DownloadGate gate;
    int chosen = 0;
    // The names all differ and the clock stands still, so the count shows the limit on starts
    // alone, untouched by name clashes.
    for (int i = 0; i < 200; ++i) chosen += !gate.choose("storm-" + std::to_string(i) + ".txt").empty();
    EXPECT_EQ(chosen, 3) << "a refused download gets no destination, which cancels it";
    // Just over a minute later the allowance is available again without any press.
    gate.now += std::chrono::seconds(61);
    EXPECT_FALSE(gate.choose("later.txt").empty());

    gate.press();
    gate.now += std::chrono::seconds(9);  // an answer that took the server a while
    chosen = 0;
    for (int i = 0; i < 200; ++i) chosen += !gate.choose("export-" + std::to_string(i) + ".csv").empty();
    // Exactly ten of 200: whatever may be left of the allowance without a press is not added on
    // top.
    EXPECT_EQ(chosen, 10);
    EXPECT_TRUE(gate.test.platform->notifier->shown.empty()) << "refusals announce nothing";
}

// The engine creates the file only once data arrives: names chosen for downloads still running count as taken.
TEST(DownloadRequested, DownloadsOfOneNameInFlightEachGetTheirOwnName) {
    DownloadGate gate;
    // Six names are asked for below, within the ten that one press lends.
    gate.press();
    auto first = gate.choose("same.txt"), second = gate.choose("same.txt"), third = gate.choose("same.txt");
    EXPECT_EQ(first, gate.folder.path() / "same.txt");
    EXPECT_EQ(second, gate.folder.path() / "same (1).txt");
    EXPECT_EQ(third, gate.folder.path() / "same (2).txt");

    std::ofstream(first) << "saved";
    gate.finish(first, true);
    gate.finish(second, false);  // failed: the engine left no file
    EXPECT_EQ(gate.choose("same.txt"), gate.folder.path() / "same (1).txt") << "a failed one's name is free again";
    // "same.txt" is on disk, (1) was reserved again by the line above and (2) belongs to the third
    // download, so (3) is the lowest free number.
    EXPECT_EQ(gate.choose("same.txt"), gate.folder.path() / "same (3).txt") << "the third is still running";
    // WebView2 reports a failed download without its path: the reservation goes by the URL.
    svc::report_download(gate.test.app, "Nimbo Reminders",
                         fw::DownloadFinished{"https://www.nimbo.com/files/same.txt", std::nullopt, false});
    // Before that report (1), (2) and (3) were all reserved under this URL; afterwards (1), the
    // lowest, can be given out again.
    EXPECT_EQ(gate.choose("same.txt"), gate.folder.path() / "same (1).txt");
}

TEST(DownloadFinished, ASuccessWhoseFileIsNotThereIsAnnouncedAsFailed) {
    DownloadGate gate;
    gate.press();
    auto gone = gate.choose("report.pdf");
    gate.finish(gone, true);  // the engine says saved; nothing is there
    // A folder does exist at the reported path, so existence alone is not enough for a success
    // notice.
    fs::create_directory(gate.folder.path() / "folder.pdf");
    gate.finish(gate.folder.path() / "folder.pdf", true);
    // Filled in the order of the reports and compared as a whole at the end, which checks the
    // number and order of the notices as well as their text.
    std::vector<std::pair<std::string, std::string>> expected = {
        {"Nimbo Reminders download failed", "Could not download report.pdf"},
        {"Nimbo Reminders download failed", "Could not download folder.pdf"},
    };
    // A link in the file's place is not the file (making links takes a privilege on Windows).
    std::error_code refused;
    fs::create_symlink(gate.folder.path() / "elsewhere", gate.folder.path() / "link.pdf", refused);
    if (!refused) {
        gate.finish(gate.folder.path() / "link.pdf", true);
        expected.emplace_back("Nimbo Reminders download failed", "Could not download link.pdf");
    }
    // The counterpart: a regular file in place is announced as complete, so the failures above
    // come from what was found at their paths.
    auto kept = gate.choose("kept.pdf");
    std::ofstream(kept) << "%PDF";
    gate.finish(kept, true);
    expected.emplace_back("Nimbo Reminders download complete", "kept.pdf saved to Downloads");
    EXPECT_EQ(gate.test.platform->notifier->shown, expected);
}

}  // namespace
