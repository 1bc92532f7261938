#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "framework/updater/feed_text.h"
#include "framework/updater/fetch_helper.h"
#include "framework/updater/fetch_helper_protocol.h"
#include "framework/updater/transfer_deadline.h"

extern char** environ;

namespace fw::updater {
namespace fs = std::filesystem;
namespace {

// More than any line the helper writes; what a misbehaving helper writes past it is dropped.
constexpr std::size_t kMaxErrorBytes = 64 * 1024;
// The helper keeps the overall deadline itself and says so; the program stops a helper that has not ended this
// long after it (one that hangs where libcurl cannot look at the clock), so no transfer outlives its deadline by
// more than this.
constexpr std::chrono::seconds kHelperGrace{5};

struct Fd {
    int fd = -1;
    Fd() = default;
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Fd& operator=(Fd&&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

struct Pipe {
    Fd read, write;
    int make() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
        read.fd = fds[0];
        write.fd = fds[1];
        return 0;
    }
};

// The helper as it was found at the first transfer: an update may move or replace the program's folder later,
// and this process keeps using the helper of its own release.
const fs::path& helper_beside_this_program() {
    static const fs::path helper = [] {
        std::error_code ec;
        auto self = fs::read_symlink("/proc/self/exe", ec);
        return ec ? fs::path() : self.parent_path() / fetch_helper_name();
    }();
    return helper;
}

struct Spawned {
    pid_t pid = -1;
    Fd out, err;
};

// Starts the helper with the body pipe on its standard output and the message pipe on its standard error,
// nothing on its standard input, no other descriptor of this process and the signals at their defaults.
// This process's environment for the helper, with the chosen proxy (or none) in place of any inherited one.
std::vector<std::string> helper_environment(const std::string& proxy) {
    const std::string key = std::string(kFetchProxyVariable) + "=";
    std::vector<std::string> env;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (!std::string_view(*entry).starts_with(key)) env.emplace_back(*entry);
    }
    if (!proxy.empty()) env.push_back(key + proxy);
    return env;
}

Result<Spawned> spawn_helper(const fs::path& helper, const std::vector<std::string>& arguments,
                             const std::string& proxy) {
    auto cannot = [&](int error) {
        return fail("download: cannot run the download helper " + helper.string() + ": " + std::strerror(error));
    };
    Pipe out, err;
    if (int e = out.make()) return cannot(e);
    if (int e = err.make()) return cannot(e);
    std::vector<std::string> argv_text{helper.string()};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto env_text = helper_environment(proxy);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::unique_ptr<posix_spawn_file_actions_t, int (*)(posix_spawn_file_actions_t*)> actions_done(
        &actions, posix_spawn_file_actions_destroy);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write.fd, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    std::unique_ptr<posix_spawnattr_t, int (*)(posix_spawnattr_t*)> attr_done(&attr, posix_spawnattr_destroy);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    Spawned spawned;
    if (int e = ::posix_spawn(&spawned.pid, argv[0], &actions, &attr, argv.data(), envp.data())) return cannot(e);
    spawned.out.fd = std::exchange(out.read.fd, -1);
    spawned.err.fd = std::exchange(err.read.fd, -1);
    return spawned;
}

// What reading the helper's two pipes found.
struct Reading {
    std::uint64_t received = 0;
    bool too_large = false;
    bool write_failed = false;
    bool past_deadline = false;
    std::optional<std::string> error;
    std::string partial_line;
    std::size_t error_bytes = 0;
};

void take_messages(std::string_view data, Reading& reading, const TransferSink& sink, bool& length_told) {
    if (reading.error_bytes >= kMaxErrorBytes) return;
    data = data.substr(0, kMaxErrorBytes - reading.error_bytes);
    reading.error_bytes += data.size();
    reading.partial_line.append(data);
    std::size_t start = 0;
    for (auto end = reading.partial_line.find('\n'); end != std::string::npos;
         end = reading.partial_line.find('\n', start)) {
        auto said = parse_helper_line(std::string_view(reading.partial_line).substr(start, end - start));
        start = end + 1;
        if (said.length && !length_told && reading.received == 0) {
            length_told = true;
            if (sink.length) sink.length(*said.length);
        }
        if (said.error && !reading.error) reading.error = std::move(said.error);
    }
    reading.partial_line.erase(0, start);
}

// How long to wait for the helper before looking at its deadline again: at most a second.
int poll_timeout_ms(std::chrono::steady_clock::time_point started, const TransportOptions& options,
                    std::uint64_t received) {
    auto left = started + allowed_transfer_time(options, received) + kHelperGrace - std::chrono::steady_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::clamp<long long>(ms + 1, 0, 1000));
}

// Reads the helper's two pipes to their end, or until the body is over the limit or cannot be taken, or the
// helper is past its deadline; its messages before its body in each round, so that an announced length is known
// before the first piece.
void read_helper(int out_fd, int err_fd, const TransportOptions& options, std::uint64_t max_bytes,
                 const TransferSink& sink, Reading& reading) {
    pollfd fds[2] = {{err_fd, POLLIN, 0}, {out_fd, POLLIN, 0}};
    bool length_told = false;
    auto buffer = std::make_unique<char[]>(64 * 1024);
    const auto started = std::chrono::steady_clock::now();
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (past_transfer_deadline(options, std::chrono::steady_clock::now() - started - kHelperGrace,
                                   reading.received)) {
            reading.past_deadline = true;
            return;
        }
        int ready = ::poll(fds, 2, poll_timeout_ms(started, options, reading.received));
        if (ready == 0) continue;
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buffer.get(), 64 * 1024);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                fds[i].fd = -1;
                continue;
            }
            auto size = static_cast<std::size_t>(n);
            if (i == 0) {
                take_messages(std::string_view(buffer.get(), size), reading, sink, length_told);
                continue;
            }
            if (reading.received + size > max_bytes) {
                reading.too_large = true;
                return;
            }
            if (!sink.write(buffer.get(), size)) {
                reading.write_failed = true;
                return;
            }
            reading.received += size;
        }
    }
}

}  // namespace

std::string fetch_helper_name() { return NIMBO_FETCH_HELPER_NAME; }

Result<> run_fetch_helper(const fs::path& helper, const std::string& url, const TransportOptions& options,
                          std::uint64_t max_bytes, const TransferSink& sink) {
    auto spawned = spawn_helper(helper, fetch_helper_arguments({url, options, max_bytes}), options.proxy);
    if (!spawned) return fail(spawned.error());
    Reading reading;
    read_helper(spawned->out.fd, spawned->err.fd, options, max_bytes, sink, reading);
    if (reading.too_large || reading.write_failed || reading.past_deadline) ::kill(spawned->pid, SIGKILL);
    spawned->out.reset();
    spawned->err.reset();
    int status = 0;
    while (::waitpid(spawned->pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (reading.too_large) {
        return fail("download: " + feed_text(url) + " is larger than the limit of " + std::to_string(max_bytes) +
                    " bytes");
    }
    if (reading.write_failed) return fail("download: " + feed_text(url) + ": the body could not be written");
    if (reading.past_deadline) {
        if (reading.error) return fail(*reading.error);
        return fail("download: " + feed_text(url) + ": " + deadline_reason(options, reading.received) +
                    ", the download helper was stopped");
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !reading.error) return {};
    if (reading.error) return fail(*reading.error);
    if (WIFSIGNALED(status)) {
        return fail("download: " + feed_text(url) + ": the download helper ended by signal " +
                    std::to_string(WTERMSIG(status)));
    }
    return fail("download: " + feed_text(url) + ": the download helper ended with status " +
                std::to_string(WEXITSTATUS(status)));
}

Result<> transfer(const std::string& url, const TransportOptions& options, std::uint64_t max_bytes,
                  const TransferSink& sink) {
    const auto& helper = helper_beside_this_program();
    if (helper.empty()) return fail("download: cannot find the download helper: /proc/self/exe cannot be read");
    auto through = options;
    if (through.proxy.empty()) through.proxy = transfer_proxy(url, options.desktop_proxies);
    return run_fetch_helper(helper, url, through, max_bytes, sink);
}

}  // namespace fw::updater
