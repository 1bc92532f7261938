#include <stdlib.h>

#include "tests/support/test_system.h"

namespace fw::fake {

std::optional<unsigned> posix_mode(const std::filesystem::path&) { return std::nullopt; }

std::filesystem::path unshowable_file_name() { return std::wstring(L"bad") + wchar_t(0xD800) + L".txt"; }

void set_environment(const std::string& name, const std::optional<std::string>& value) {
    // An empty value removes the variable.
    ::_putenv_s(name.c_str(), value ? value->c_str() : "");
}

}  // namespace fw::fake
