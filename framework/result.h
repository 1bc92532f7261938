#pragma once
// Errors are values: a failing step returns its own label and ": " before the reason ("mkdir: No such file").
#include <expected>
#include <string>

namespace fw {

template <class T = void>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace fw
