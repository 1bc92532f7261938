#include "service_base/cookie_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace svc {

CookieStoreState& cookie_store_state(const fw::App& app) {
    if (auto state = app.try_state<CookieStoreState>()) return *state;
    app.manage(std::make_shared<CookieStoreState>());  // the first registration wins if two threads race here
    return app.state<CookieStoreState>();
}

std::expected<void, StoreWriteError> write_store_file(const std::filesystem::path& path, std::string_view text) {
    auto temp = path;
    temp.replace_extension("tmp." + std::to_string(::getpid()));
    auto failed = [](StoreWriteError::Step step, int error) {
        return std::unexpected(StoreWriteError{step, std::strerror(error)});
    };

    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return failed(StoreWriteError::Step::write_tmp, errno);
    // A temporary file left by an earlier run may carry wider permissions; the store holds sign-in tokens.
    if (::fchmod(fd, 0600) != 0) {
        int error = errno;
        ::close(fd);
        return failed(StoreWriteError::Step::write_tmp, error);
    }
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            return failed(StoreWriteError::Step::write_tmp, error);
        }
        written += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so that a crash leaves either the old store or the whole new one.
    if (::fsync(fd) != 0) {
        int error = errno;
        ::close(fd);
        return failed(StoreWriteError::Step::write_tmp, error);
    }
    if (::close(fd) != 0) return failed(StoreWriteError::Step::write_tmp, errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) return failed(StoreWriteError::Step::rename, errno);
    return {};
}

void log_cookies(const std::string& line) { std::fprintf(stderr, "[cookies] %s\n", line.c_str()); }

}  // namespace svc
