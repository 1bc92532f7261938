#include "service_base/cookie_file.h"

#include <cstdio>
#include <memory>
#include <string>

#include "framework/file_ops.h"
#include "service_base/cookie_bounds.h"

namespace svc {

StoreFile read_store_file(const std::filesystem::path& path) {
    StoreFile store;
    store.identity = fw::files::file_identity(path);
    if (!store.identity) return store;
    store.size = store.identity->size;
    if (store.size > max_store_bytes) {
        store.kind = StoreFile::Kind::too_large;
        return store;
    }
    store.kind = StoreFile::Kind::unreadable;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(fw::files::open_for_reading(path), std::fclose);
    if (!file) return store;
    // Read no more than the bound allows, even if the file grew since it was measured.
    std::string text(static_cast<std::size_t>(max_store_bytes) + 1, '\0');
    std::size_t length = std::fread(text.data(), 1, text.size(), file.get());
    if (std::ferror(file.get())) return store;
    if (length > max_store_bytes) {
        store.kind = StoreFile::Kind::too_large;
        store.size = length;
        return store;
    }
    text.resize(length);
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
