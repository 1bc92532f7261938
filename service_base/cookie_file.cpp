#include "service_base/cookie_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "framework/system/file_ops.h"
#include "service_base/cookie_bounds.h"

namespace svc {

namespace {

// Something other than a regular file where the store belongs (a FIFO, a device, a folder) is never opened: a FIFO
// would hold the reader (the UI thread, at set-up) for ever. It reads as an empty store, said once per process.
void say_not_regular(const std::filesystem::path& path) {
    static std::atomic_flag told;
    if (!told.test_and_set())
        std::fprintf(stderr, "[cookies] the cookie store is not a regular file, read as empty: %s\n",
                     fw::files::path_text(path).c_str());
}

}  // namespace

StoreFile read_store_file(const std::filesystem::path& path) {
    StoreFile store;
    store.identity = fw::files::file_identity(path);
    if (!store.identity) {
        std::error_code error;
        auto type = std::filesystem::status(path, error).type();
        if (!error && type != std::filesystem::file_type::not_found) say_not_regular(path);
        return store;
    }
    store.size = store.identity->size;
    if (store.size > max_store_bytes) {
        store.kind = StoreFile::Kind::too_large;
        return store;
    }
    store.kind = StoreFile::Kind::unreadable;
    std::string text;
    if (int error = fw::files::read_regular_file(path, text)) {
        // Replaced by something else since it was measured.
        if (error == EISDIR || error == fw::files::not_regular_file) say_not_regular(path);
        return store;
    }
    if (text.size() > max_store_bytes) {  // grew since it was measured
        store.kind = StoreFile::Kind::too_large;
        store.size = text.size();
        return store;
    }
    auto cookies = parse_stored_cookies(text);
    if (!cookies) return store;
    store.kind = StoreFile::Kind::parsed;
    store.cookies = std::move(*cookies);
    return store;
}

fw::Result<std::filesystem::path> set_store_aside(const std::filesystem::path& path) {
    for (int n = 1; n < 100; ++n) {
        auto aside = path;
        aside += n == 1 ? std::string(".too-large") : ".too-large." + std::to_string(n);
        std::error_code error;
        if (std::filesystem::symlink_status(aside, error).type() != std::filesystem::file_type::not_found) continue;
        // A plain rename: nothing can appear under the free name between the check and here but another
        // instance of this program, and only one runs.
        std::filesystem::rename(path, aside, error);
        if (error) return fw::fail("rename: " + error.message());
        return aside;
    }
    return fw::fail("every name for a store set aside is taken");
}

}  // namespace svc
