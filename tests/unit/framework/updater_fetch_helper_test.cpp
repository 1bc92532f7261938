// The download helper that runs the updater's transfers on Linux: what the program and the helper say to each
// other, and how the program takes a helper that misbehaves (stand-in helpers written as shell scripts); the real
// helper's transfers are the transport tests of updater_facility_test.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>

#include "framework/updater/fetch_helper.h"
#include "framework/updater/fetch_helper_protocol.h"
#include "framework/updater/linux_bundle.h"
#include "updater_test_support.h"

namespace {
using namespace updater_test;
using namespace fw::updater;

fw::Result<FetchRequest> parse(const std::vector<std::string>& arguments) {
    std::vector<std::string_view> views(arguments.begin(), arguments.end());
    return parse_fetch_helper_arguments(views);
}

TEST(FetchHelperProtocol, ARequestSurvivesTheArgumentVectorWhateverItsText) {
    struct Case {
        std::string url;
        std::string ca_file;
        std::uint64_t max_bytes;
        long connect, stall, rate, limit;
        std::uint64_t average;
    };
    const Case cases[] = {
        {"https://releases.example/desktop/latest.json", "", 1u << 20, 20, 30, 1, 60, 16384},
        {"--help", "/tmp/a b/ca.pem", 0, 0, 0, 0, 0, 0},  // read as the URL, never as an option
        {"https://x.example/a b\nc", "-", 512ull << 20, 5, 1, 1000, 2, 1},
        {"https://x.example/", "", UINT64_MAX, 2147483647, 2147483647, 2147483647, 2147483647, UINT64_MAX},
    };
    for (const auto& c : cases) {
        FetchRequest request{c.url, {}, c.max_bytes};
        request.options.ca_file = c.ca_file;
        request.options.connect_timeout = std::chrono::seconds(c.connect);
        request.options.stall_time = std::chrono::seconds(c.stall);
        request.options.stall_bytes_per_second = c.rate;
        request.options.time_limit = std::chrono::seconds(c.limit);
        request.options.slowest_average_bytes_per_second = c.average;
        auto back = parse(fetch_helper_arguments(request));
        ASSERT_TRUE(back) << c.url << ": " << back.error();
        EXPECT_EQ(back->url, c.url);
        EXPECT_EQ(back->options.ca_file, c.ca_file);
        EXPECT_EQ(back->max_bytes, c.max_bytes);
        EXPECT_EQ(back->options.connect_timeout.count(), c.connect);
        EXPECT_EQ(back->options.stall_time.count(), c.stall);
        EXPECT_EQ(back->options.stall_bytes_per_second, c.rate);
        EXPECT_EQ(back->options.time_limit.count(), c.limit);
        EXPECT_EQ(back->options.slowest_average_bytes_per_second, c.average);
    }
}

TEST(FetchHelperProtocol, RefusesArgumentsItCannotReadExactly) {
    const std::vector<std::string> good = {"https://x.example/", "100", "20", "30", "1", "60", "16384", ""};
    struct Case {
        std::size_t index;
        std::string value;
        std::string error;
    };
    const Case cases[] = {
        {0, "", "bad argument: an empty URL"},
        {1, "12a", "bad argument: MAX_BYTES 12a"},
        {1, "-1", "bad argument: MAX_BYTES -1"},
        {1, "+1", "bad argument: MAX_BYTES +1"},
        {1, "", "bad argument: MAX_BYTES "},
        {1, "18446744073709551616", "bad argument: MAX_BYTES 18446744073709551616"},
        {2, " 5", "bad argument: CONNECT_SECONDS  5"},
        {3, "9223372036854775808", "bad argument: STALL_SECONDS 9223372036854775808"},
        {4, "1.5", "bad argument: STALL_BYTES_PER_SECOND 1.5"},
        {5, "9223372036854775808", "bad argument: TIME_LIMIT_SECONDS 9223372036854775808"},
        {5, "-60", "bad argument: TIME_LIMIT_SECONDS -60"},
        {6, "16k", "bad argument: SLOWEST_AVERAGE_BYTES_PER_SECOND 16k"},
    };
    for (const auto& c : cases) {
        auto arguments = good;
        arguments[c.index] = c.value;
        auto parsed = parse(arguments);
        ASSERT_FALSE(parsed) << c.value;
        EXPECT_EQ(parsed.error(), c.error);
    }
    for (std::size_t count : {0u, 6u, 7u, 9u}) {
        auto arguments = good;
        arguments.resize(count, "1");
        auto parsed = parse(arguments);
        ASSERT_FALSE(parsed);
        EXPECT_TRUE(parsed.error().starts_with("usage: ")) << parsed.error();
    }
}

TEST(FetchHelperProtocol, LinesSayALengthOrAnErrorAndNothingElse) {
    EXPECT_EQ(parse_helper_line("length 123").length, 123u);
    EXPECT_FALSE(parse_helper_line("length -1").length);
    EXPECT_FALSE(parse_helper_line("length 12 ").length);
    EXPECT_FALSE(parse_helper_line("lengthy 12").length);
    EXPECT_EQ(parse_helper_line("error download: x: boom").error, "download: x: boom");
    auto noise = parse_helper_line("some library's warning");
    EXPECT_FALSE(noise.length);
    EXPECT_FALSE(noise.error);
    EXPECT_EQ(error_line("one\ntwo\r\nthree"), "error one two  three\n");
    EXPECT_EQ(length_line(42), "length 42\n");
}

// Stand-in helpers: shell scripts given the helper's arguments.
class FetchHelperRun : public ::testing::Test {
protected:
    fs::path helper(const std::string& name, const std::string& body) {
        auto path = dir_ / name;
        write_file(path, "#!/bin/sh\n" + body);
        fs::permissions(path, fs::perms(0755));
        return path;
    }

    struct Received {
        fw::Result<> result;
        std::string body;
        std::vector<std::string> events;  // "length N" and "piece", in the order they came
    };
    Received run(const fs::path& path, std::uint64_t max_bytes = 1000, std::string url = "https://x.example/f",
                 std::chrono::seconds time_limit = std::chrono::seconds(60), std::string proxy = "") {
        Received received;
        TransferSink sink;
        sink.length = [&](std::uint64_t n) { received.events.push_back("length " + std::to_string(n)); };
        sink.write = [&](const char* data, std::size_t n) {
            received.body.append(data, n);
            if (received.events.empty() || received.events.back() != "piece") received.events.push_back("piece");
            return true;
        };
        TransportOptions options;
        options.ca_file = "/ca file.pem";
        options.time_limit = time_limit;
        options.proxy = std::move(proxy);
        received.result = run_fetch_helper(path, url, options, max_bytes, sink);
        return received;
    }

    TempDir dir_;
};

TEST_F(FetchHelperRun, HandsOverTheBodyAfterTheAnnouncedLengthAndPassesTheArgumentsWhole) {
    auto got = run(helper("ok", "echo 'length 99' >&2\nprintf '%s|' \"$@\"\n"), 1000, "-https://x.example/a b");
    ASSERT_TRUE(got.result) << got.result.error();
    EXPECT_EQ(got.body, "-https://x.example/a b|1000|20|30|1|60|16384|/ca file.pem|");
    EXPECT_EQ(got.events, (std::vector<std::string>{"length 99", "piece"}));
}

// A proxy URL may carry a password: it travels in the helper's environment, never on its command line, and the
// program's own choice replaces whatever value of that variable the program inherited.
TEST_F(FetchHelperRun, TheChosenProxyComesInTheEnvironmentInPlaceOfAnInheritedOne) {
    ::setenv("NIMBO_FETCH_PROXY", "http://inherited.example:1", 1);
    auto script = helper("env", "printf '%s|%s' \"${NIMBO_FETCH_PROXY-unset}\" \"$*\"\n");
    auto through = run(script, 1000, "https://x.example/f", std::chrono::seconds(60), "http://u:pw@proxy.example:3128");
    auto direct = run(script);
    ::unsetenv("NIMBO_FETCH_PROXY");
    ASSERT_TRUE(through.result) << through.result.error();
    EXPECT_EQ(through.body, "http://u:pw@proxy.example:3128|https://x.example/f 1000 20 30 1 60 16384 /ca file.pem");
    ASSERT_TRUE(direct.result) << direct.result.error();
    EXPECT_EQ(direct.body, "unset|https://x.example/f 1000 20 30 1 60 16384 /ca file.pem");
}

TEST_F(FetchHelperRun, EveryWayAHelperFailsIsAFailureWithItsReason) {
    struct Case {
        std::string script;
        std::string error;
    };
    const Case cases[] = {
        {"printf 'part'\necho 'error download: https://x.example/f: HTTP status 404' >&2\nexit 1\n",
         "download: https://x.example/f: HTTP status 404"},
        // A message counts even when the helper claims success.
        {"echo 'error download: late' >&2\nexit 0\n", "download: late"},
        {"printf 'part'\nkill -9 $$\n", "download: https://x.example/f: the download helper ended by signal 9"},
        {"exit 3\n", "download: https://x.example/f: the download helper ended with status 3"},
        // Its standard input is empty, not the program's.
        {"read line && exit 0\nexit 4\n", "download: https://x.example/f: the download helper ended with status 4"},
    };
    for (const auto& c : cases) {
        auto got = run(helper("failing", c.script));
        ASSERT_FALSE(got.result) << c.script;
        EXPECT_EQ(got.result.error(), c.error) << c.script;
    }
}

TEST_F(FetchHelperRun, ABodyOverTheLimitStopsTheHelper) {
    // A helper that never ends by itself: only the program's limit stops it.
    auto started = std::chrono::steady_clock::now();
    auto got = run(helper("endless", "exec cat /dev/zero\n"), 100000);
    ASSERT_FALSE(got.result);
    EXPECT_EQ(got.result.error(), "download: https://x.example/f is larger than the limit of 100000 bytes");
    EXPECT_LE(got.body.size(), 100000u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

// A helper that trickles past its deadline without a word (hung where it cannot look at the clock) is stopped by
// the program a few seconds after the deadline; one that reports its own deadline is taken at its word.
TEST_F(FetchHelperRun, AHelperPastTheDeadlineIsStopped) {
    auto started = std::chrono::steady_clock::now();
    auto silent = run(helper("trickling", "while :; do printf x; sleep 0.2; done\n"), 1000, "https://x.example/f",
                      std::chrono::seconds(1));
    ASSERT_FALSE(silent.result);
    EXPECT_TRUE(
        silent.result.error().starts_with("download: https://x.example/f: timed out (not finished within 1 s; "))
        << silent.result.error();
    EXPECT_TRUE(silent.result.error().ends_with(" bytes received), the download helper was stopped"))
        << silent.result.error();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));

    auto telling = run(helper("telling",
                              "printf x\necho 'error download: https://x.example/f: timed out (mine)' >&2\n"
                              "exec sleep 600\n"),
                       1000, "https://x.example/f", std::chrono::seconds(1));
    ASSERT_FALSE(telling.result);
    EXPECT_EQ(telling.result.error(), "download: https://x.example/f: timed out (mine)");
}

TEST_F(FetchHelperRun, AMissingHelperIsNamedAndADescriptorOfTheProgramIsNotPassedOn) {
    auto missing = dir_ / "no-such-helper";
    auto got = run(missing);
    ASSERT_FALSE(got.result);
    EXPECT_EQ(got.result.error(),
              "download: cannot run the download helper " + missing.string() + ": No such file or directory");

    int inherited = ::open("/dev/null", O_RDONLY);  // no close-on-exec, as a careless library might leave one
    ASSERT_GE(inherited, 3);
    auto probe = run(helper("probe", "[ -e /proc/$$/fd/" + std::to_string(inherited) + " ] && exit 5\nexit 0\n"));
    ::close(inherited);
    EXPECT_TRUE(probe.result) << probe.result.error();
}

TEST(FetchHelperProgram, RefusesBadArgumentsWithAUsageMessage) {
    auto helper = fs::read_symlink("/proc/self/exe").parent_path() / fetch_helper_name();
    auto refused = fw::updater::run_program({helper.string(), "https://x.example/"});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("error download: usage: URL MAX_BYTES"), std::string::npos) << refused.error();
}

}  // namespace
