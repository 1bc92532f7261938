// The per-platform file calls, run on every platform: the same expectations hold for the POSIX calls and for the
// Windows ones (where a plain rename refuses an existing target and text mode would rewrite line ends).
#include "framework/system/file_ops.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

// Gives each test a new directory under the system's temporary directory and removes it
// afterwards, so that no test sees another's files. A test takes a descriptor from one of the open
// or create calls, hands it to write, which writes, flushes and closes it, and then compares what
// read finds on disk. The helper read goes through the standard library, so it does not depend on
// the calls under test. Status calls are expected to give 0 or an error code directly, while
// create_private gives -1 and leaves the reason in errno.
class FileOps : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device entropy;
        // The random number keeps test processes that run at the same time out of each other's
        // directory.
        dir_ = fs::temp_directory_path() / ("nimbo-file-ops-" + std::to_string(entropy()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        // With an error code passed in, a file that cannot be deleted is left behind instead of
        // throwing out of the teardown.
        fs::remove_all(dir_, ignored);
    }

    static std::string read(const fs::path& path) {
        // Text mode on Windows would turn \r\n into \n and stop at byte 0x1a, hiding just what the
        // tests look for. A file that cannot be opened reads as an empty string.
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    static void write(int fd, std::string_view bytes) {
        // A failed ASSERT leaves only this helper: the calling test goes on, and its later
        // comparisons may fail as well.
        ASSERT_GE(fd, 0) << fw::files::error_text(errno);
        EXPECT_EQ(fw::files::write_all(fd, bytes), 0);
        EXPECT_EQ(fw::files::flush(fd), 0);
        EXPECT_EQ(fw::files::close(fd), 0);
    }

    fs::path dir_;
};

TEST_F(FileOps, WritesTheBytesAsGivenLineEndsAndNulIncluded) {
    // The explicit length carries the string past its inner NUL. It counts the 21 characters
    // written here and the literal's closing NUL.
    const std::string bytes("{\n  \"a\": 1\r\n}\0\x1a tail\n", 22);
    write(fw::files::open_private(dir_ / "file.json"), bytes);
    EXPECT_EQ(read(dir_ / "file.json"), bytes);
}

TEST_F(FileOps, OpenPrivateTruncatesAnExistingFile) {
    write(fw::files::open_private(dir_ / "file"), "a longer first version");
    // The second text is shorter on purpose: without truncation the file would read "shortger
    // first version".
    write(fw::files::open_private(dir_ / "file"), "short");
    EXPECT_EQ(read(dir_ / "file"), "short");
}

TEST_F(FileOps, CreatePrivateRefusesAnExistingName) {
    write(fw::files::create_private(dir_ / "download"), "first");
    // Successful calls may leave errno set, so it is cleared to make sure that EEXIST comes from
    // the call below.
    errno = 0;
    EXPECT_EQ(fw::files::create_private(dir_ / "download"), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read(dir_ / "download"), "first");
}

TEST_F(FileOps, ReplaceSwapsInTheNewFileOverAnExistingOne) {
    write(fw::files::open_private(dir_ / "settings.json"), "old");
    write(fw::files::open_private(dir_ / "settings.json.tmp"), "new");
    EXPECT_EQ(fw::files::replace(dir_ / "settings.json.tmp", dir_ / "settings.json"), 0);
    EXPECT_EQ(read(dir_ / "settings.json"), "new");
    EXPECT_FALSE(fs::exists(dir_ / "settings.json.tmp"));
    // Onto a name that does not exist yet, too.
    write(fw::files::open_private(dir_ / "b.tmp"), "b");
    EXPECT_EQ(fw::files::replace(dir_ / "b.tmp", dir_ / "b"), 0);
    EXPECT_EQ(read(dir_ / "b"), "b");
}

TEST_F(FileOps, ReplaceReportsAMissingSource) {
    EXPECT_EQ(fw::files::replace(dir_ / "missing", dir_ / "target"), ENOENT);
    EXPECT_FALSE(fs::exists(dir_ / "target"));
}

TEST_F(FileOps, UniqueNamesCarryThePrefixAndNeverRepeat) {
    std::set<fs::path> names;
    for (int i = 0; i < 20; ++i) {
        fs::path made;
        write(fw::files::create_unique_private(dir_, ".settings.json.tmp-", made), "x");
        EXPECT_EQ(made.parent_path(), dir_);
        const std::string name = fw::files::path_text(made.filename());
        EXPECT_TRUE(name.starts_with(".settings.json.tmp-")) << name;
        // The prefix has 19 characters and the unique part 6, so each name here is 25 long.
        EXPECT_EQ(name.size(), std::string(".settings.json.tmp-").size() + 6) << name;
        names.insert(made);
    }
    EXPECT_EQ(names.size(), 20u);

    fs::path folder;
    ASSERT_EQ(fw::files::create_unique_private_dir(dir_, "nimbo-update-", folder), 0);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fw::files::path_text(folder.filename()).starts_with("nimbo-update-"));
}

TEST_F(FileOps, MakePrivateDirSaysWhenSomethingIsThere) {
    EXPECT_EQ(fw::files::make_private_dir(dir_ / "data"), 0);
    EXPECT_TRUE(fs::is_directory(dir_ / "data"));
    EXPECT_EQ(fw::files::make_private_dir(dir_ / "data"), EEXIST);
    // A missing parent is an error and is not created along the way.
    EXPECT_EQ(fw::files::make_private_dir(dir_ / "no" / "parent"), ENOENT);
}

TEST_F(FileOps, PathsWithNonAsciiNamesReadAndWriteAsUtf8) {
    const fs::path name(u8"Zoë 日本 ✓.txt");
    write(fw::files::open_private(dir_ / name), "content");
    const std::string utf8 = "Zo\xc3\xab \xe6\x97\xa5\xe6\x9c\xac \xe2\x9c\x93.txt";
    EXPECT_EQ(fw::files::path_text(name), utf8);
    EXPECT_EQ(fw::files::path_from_text(utf8), name);
    std::string content;
    EXPECT_EQ(fw::files::read_regular_file(dir_ / name, content), 0);
    EXPECT_EQ(content, "content");
}

TEST_F(FileOps, ReadsOnlyARegularFileWhole) {
    const std::string bytes = std::string(100'000, 'x') + std::string("\0\r\n\x1a end", 8);
    write(fw::files::open_private(dir_ / "big"), bytes);
    // Content that is not empty shows that a read replaces the string and does not append to it.
    std::string content = "left from before";
    EXPECT_EQ(fw::files::read_regular_file(dir_ / "big", content), 0);
    EXPECT_EQ(content, bytes);

    EXPECT_EQ(fw::files::read_regular_file(dir_ / "missing", content), ENOENT);
    fs::create_directory(dir_ / "folder");
    EXPECT_EQ(fw::files::read_regular_file(dir_ / "folder", content), EISDIR);
    EXPECT_EQ(fw::files::error_text(EISDIR), "Is a directory");
    EXPECT_EQ(fw::files::error_text(fw::files::not_regular_file), "not a regular file");
}

}  // namespace
