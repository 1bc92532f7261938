#include <stdlib.h>

#include "tests/support/test_system.h"

namespace fw::fake {

std::optional<unsigned> posix_mode(const std::filesystem::path&) { return std::nullopt; }

void set_environment(const std::string& name, const std::optional<std::string>& value) {
    // An empty value removes the variable.
    ::_putenv_s(name.c_str(), value ? value->c_str() : "");
}

}  // namespace fw::fake
