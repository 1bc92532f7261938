#pragma once
// Reading `cookies.json`: bounded before a byte of it is parsed, and known by its identity, so that a reader
// that keeps what it last saw need not read an unchanged file again.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "framework/result.h"
#include "framework/system/file_identity.h"
#include "service_base/cookie_records.h"

namespace svc {

struct StoreFile {
    enum class Kind {
        missing,     // no regular file there
        too_large,   // over `max_store_bytes`: not read
        unreadable,  // could not be read, or not a store (not JSON, a record lacking a field)
        parsed,
    } kind = Kind::missing;
    std::vector<StoredCookie> cookies;                // when parsed
    std::uintmax_t size = 0;                          // when there is a file
    std::optional<fw::files::FileIdentity> identity;  // as it was before the read
};

StoreFile read_store_file(const std::filesystem::path& path);

// Moves a refused store out of the way, never over another file: "cookies.json.too-large", or with ".2" to ".99"
// after it when that is taken. The name it now has, or the reason it stayed.
fw::Result<std::filesystem::path> set_store_aside(const std::filesystem::path& path);

}  // namespace svc
