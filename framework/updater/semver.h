#pragma once
// Reading and ordering semantic versions: the program's own version and the versions a release feed offers.
#include <optional>
#include <string_view>

#include "framework/config.h"

namespace fw {

// Parses "MAJOR.MINOR.PATCH[-pre][+build]"; nullopt when it is not a semantic version.
std::optional<SemVer> parse_semver(std::string_view text);
// Semantic-version precedence (build metadata ignored): negative, zero or positive.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace fw
