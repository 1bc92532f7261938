#include "service_base/cookie_state.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "framework/system/file_ops.h"

namespace svc {

CookieStoreState& cookie_store_state(const fw::App& app) {
    if (auto state = app.try_state<CookieStoreState>()) return *state;
    app.manage(std::make_shared<CookieStoreState>());  // the first registration wins if two threads race here
    return app.state<CookieStoreState>();
}

std::expected<void, StoreWriteError> write_store_file(const std::filesystem::path& path, std::string_view text) {
    auto temp = path;
    temp.replace_extension("tmp." + std::to_string(fw::files::process_id()));
    auto failed = [](StoreWriteError::Step step, int error) {
        return std::unexpected(StoreWriteError{step, fw::files::error_text(error)});
    };

    // Owner-only, also when a temporary file left by an earlier run carried wider permissions: the store holds
    // sign-in tokens.
    int fd = fw::files::open_private(temp);
    if (fd < 0) return failed(StoreWriteError::Step::write_tmp, errno);
    // Flushed before the rename, so that a crash leaves either the old store or the whole new one.
    int error = fw::files::write_all(fd, text);
    if (error == 0) error = fw::files::flush(fd);
    int closed = fw::files::close(fd);
    if (error == 0) error = closed;
    if (error != 0) return failed(StoreWriteError::Step::write_tmp, error);
    if (int moved = fw::files::replace(temp, path)) return failed(StoreWriteError::Step::rename, moved);
    return {};
}

void log_cookies(const std::string& line) { std::fprintf(stderr, "[cookies] %s\n", line.c_str()); }

}  // namespace svc
