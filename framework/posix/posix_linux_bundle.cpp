#include "framework/updater/linux_bundle.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <ranges>

#include "framework/config.h"
#include "framework/updater/system_package.h"

namespace fw::updater {
namespace fs = std::filesystem;
namespace {

std::string errno_text() { return std::strerror(errno); }

// Reads both pipes to their end without letting either fill up and block the child.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open_count = 2;
    char buf[8192];
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

std::string first_line(const std::string& text) {
    auto line = text.substr(0, text.find('\n'));
    return line.empty() ? "no message" : line;
}

std::string tar_path() {
    for (const char* candidate : {"/usr/bin/tar", "/bin/tar"}) {
        if (::access(candidate, X_OK) == 0) return candidate;
    }
    return "/usr/bin/tar";
}

// A member name that would land outside the folder it is unpacked into.
bool escapes(std::string_view name) {
    if (name.starts_with('/')) return true;
    for (auto part : name | std::views::split('/')) {
        if (std::string_view(part.begin(), part.end()) == "..") return true;
    }
    return false;
}

Result<> check_members(const fs::path& package) {
    auto listing = run_program({tar_path(), "--list", "--gzip", "--quoting-style=escape", "--file", package.string()});
    if (!listing) return fail("install: cannot read the package: " + listing.error());
    std::size_t members = 0;
    for (auto part : *listing | std::views::split('\n')) {
        std::string_view name(part.begin(), part.end());
        if (name.empty()) continue;
        ++members;
        if (escapes(name)) return fail("install: the package holds a path outside its folder: " + std::string(name));
    }
    if (members == 0) return fail("install: the package is empty");
    return {};
}

Result<> check_unpacked(const fs::path& staging, const BundleLocation& bundle) {
    struct stat st {};
    auto program = staging / bundle.program;
    if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0) {
        return fail("install: the package holds no program " + bundle.program.string());
    }
    auto marker = staging / "share" / bundle.program.filename() / "bundle.json";
    if (::lstat(marker.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return fail("install: the package is not a bundle (no " + marker.lexically_relative(staging).string() + ")");
    }
    return {};
}

// Puts `staging` in the place of `root` and `root` in the place of `staging`, in one step where the file system
// allows it. Otherwise two renames, putting the old bundle back if the second one fails.
Result<> swap_in(const fs::path& staging, const fs::path& root) {
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, root.c_str(), RENAME_EXCHANGE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return fail("install: swap: " + errno_text());
    auto aside = staging;
    aside += ".old";
    if (::rename(root.c_str(), aside.c_str()) != 0) return fail("install: swap: " + errno_text());
    if (::rename(staging.c_str(), root.c_str()) != 0) {
        auto reason = errno_text();
        ::rename(aside.c_str(), root.c_str());
        return fail("install: swap: " + reason);
    }
    if (::rename(aside.c_str(), staging.c_str()) != 0) fs::remove_all(aside);  // staging now names the old bundle
    return {};
}

}  // namespace

Result<std::string> run_program(const std::vector<std::string>& argv) {
    if (argv.empty()) return fail("run: no program");
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return fail("run: pipe: " + errno_text());
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return fail("run: pipe: " + errno_text());
    }
    int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec: the program may have other threads.
        if (null_fd >= 0) ::dup2(null_fd, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close_range(3, ~0U, 0);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int fork_errno = errno;
    if (null_fd >= 0) ::close(null_fd);
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        ::close(out[0]);
        ::close(err[0]);
        return fail("run: fork: " + std::string(std::strerror(fork_errno)));
    }
    std::string stdout_text, stderr_text;
    drain(out[0], err[0], stdout_text, stderr_text);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return stdout_text;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && stderr_text.empty()) {
        return fail(argv[0] + ": cannot be run");
    }
    return fail(argv[0] + ": " + first_line(stderr_text));
}

Result<BundleLocation> find_bundle(const fs::path& program) {
    std::error_code ec;
    auto real = fs::canonical(program, ec);
    if (ec) return fail("not an installed bundle: " + program.string() + " (" + ec.message() + ")");
    auto bin = real.parent_path();
    auto root = bin.parent_path();
    auto marker = root / "share" / real.filename() / "bundle.json";
    if (bin.filename() != "bin" || !fs::is_regular_file(marker, ec)) {
        return fail("not an installed bundle: " + real.string() + " (no share/" + real.filename().string() +
                    "/bundle.json beside it)");
    }
    std::ifstream in(marker);
    Json doc = Json::parse(in, nullptr, false);
    auto relative = real.lexically_relative(root);
    if (doc.is_discarded() || !doc.is_object() || doc.value("program", std::string()) != relative.string()) {
        return fail("not an installed bundle: " + real.string() + " (" + marker.string() +
                    " does not name this program)");
    }
    return BundleLocation{root, relative};
}

Result<> install_bundle_package(const fs::path& package, const BundleLocation& bundle) {
    if (auto ok = check_members(package); !ok) return ok;

    struct stat root_stat {};
    if (::stat(bundle.root.c_str(), &root_stat) != 0) return fail("install: " + bundle.root.string() + ": " + errno_text());
    // Beside the bundle, so that the swap is a rename within one file system.
    std::string pattern = (bundle.root.parent_path() / ("." + bundle.root.filename().string() + ".new-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return fail("install: mkdtemp in " + bundle.root.parent_path().string() + ": " + errno_text());
    fs::path staging = pattern;
    struct Cleanup {
        fs::path path;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(path, ec);
            if (ec) std::cerr << "[updater] could not remove " << path.string() << ": " << ec.message() << "\n";
        }
    } cleanup{staging};

    auto unpacked = run_program({tar_path(), "--extract", "--gzip", "--no-same-owner", "--file", package.string(),
                                 "--directory", staging.string()});
    if (!unpacked) return fail("install: unpack: " + unpacked.error());
    if (auto ok = check_unpacked(staging, bundle); !ok) return ok;
    ::chmod(staging.c_str(), root_stat.st_mode & 07777);  // mkdtemp made it 0700; keep the bundle's own mode
    return swap_in(staging, bundle.root);  // on success the cleanup removes the old bundle
}

Result<> check_installable(const fs::path& program) {
    // A package-managed copy is asked first: its package manager's answer is the one to show, whatever else lies
    // around the program.
    if (auto ok = check_not_system_package(program); !ok) return ok;
    auto bundle = find_bundle(program);
    if (!bundle) return fail(bundle.error());
    auto parent = bundle->root.parent_path();
    if (::access(parent.c_str(), W_OK | X_OK) != 0)
        return fail("cannot install into " + parent.string() + ": " + errno_text());
    return {};
}

InstallFn make_bundle_installer(fs::path program) {
    return [program = std::move(program)](const fs::path& package) -> Result<> {
        auto bundle = find_bundle(program);
        if (!bundle) return fail(bundle.error());
        return install_bundle_package(package, *bundle);
    };
}

PlatformInstaller platform_installer() {
    std::error_code ec;
    auto program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        auto refuse = [reason = ec.message()]() -> Result<> {
            return fail("not an installed bundle: cannot find the running program (" + reason + ")");
        };
        return {refuse, [refuse](const fs::path&) { return refuse(); }};
    }
    return {[program] { return check_installable(program); }, make_bundle_installer(program)};
}

}  // namespace fw::updater
