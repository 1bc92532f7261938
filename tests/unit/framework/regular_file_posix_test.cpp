// What a settings or cookie file may be on POSIX besides a regular file: a FIFO with no writer, a FIFO a writer
// holds open, a device and a socket are refused at once, never read (a read of a FIFO without a writer blocks for
// ever; a device may never end); a link to a regular file is followed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <random>
#include <string>

#include "framework/system/file_ops.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RegularFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device entropy;
        dir_ = fs::temp_directory_path() / ("nimbo-regular-" + std::to_string(entropy()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // The read in a thread of its own, so that a read that blocks fails the test instead of hanging it (the
    // deadline is generous: a refusal takes microseconds).
    static int read_with_deadline(const fs::path& path, std::string& content) {
        auto reading = std::async(std::launch::async, [path] {
            std::string text;
            int error = fw::files::read_regular_file(path, text);
            return std::pair(error, text);
        });
        if (reading.wait_for(20s) != std::future_status::ready) {
            ADD_FAILURE() << path << ": the read blocked";
            std::quick_exit(1);  // the blocked thread cannot be joined
        }
        auto [error, text] = reading.get();
        content = text;
        return error;
    }

    fs::path dir_;
};

TEST_F(RegularFile, AFifoADeviceAndASocketAreRefusedAtOnce) {
    const auto fifo = dir_ / "settings.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string content;
    EXPECT_EQ(read_with_deadline(fifo, content), fw::files::not_regular_file);

    // A writer that holds the FIFO open and writes: still refused, and its bytes are not taken.
    int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "[]", 2), 2);
    EXPECT_EQ(read_with_deadline(fifo, content), fw::files::not_regular_file);
    char left[2];
    EXPECT_EQ(::read(writer, left, 2), 2) << "the writer's bytes are still in the FIFO";
    ::close(writer);

    EXPECT_EQ(read_with_deadline("/dev/null", content), fw::files::not_regular_file);
    EXPECT_EQ(read_with_deadline("/dev/zero", content), fw::files::not_regular_file) << "a read that never ends";

    const auto socket_path = dir_ / "cookies.json";
    int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.native().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(read_with_deadline(socket_path, content), fw::files::not_regular_file);
    ::close(sock);
}

TEST_F(RegularFile, ALinkIsFollowedToWhatItNames) {
    const auto target = dir_ / "elsewhere.json";
    int fd = fw::files::open_private(target);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fw::files::write_all(fd, "{}"), 0);
    fw::files::close(fd);
    fs::create_symlink(target, dir_ / "settings.json");
    std::string content;
    EXPECT_EQ(read_with_deadline(dir_ / "settings.json", content), 0);
    EXPECT_EQ(content, "{}");

    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    fs::create_symlink(dir_ / "pipe", dir_ / "cookies.json");
    EXPECT_EQ(read_with_deadline(dir_ / "cookies.json", content), fw::files::not_regular_file);
    fs::create_symlink("/dev/zero", dir_ / "zero.json");
    EXPECT_EQ(read_with_deadline(dir_ / "zero.json", content), fw::files::not_regular_file);
}

}  // namespace
