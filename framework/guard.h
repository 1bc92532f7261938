#pragma once
// Every entry from C code (a GLib signal or source, a D-Bus method, a thread's start, a COM event, a libcurl
// callback) runs its body through `guarded`: an exception escaping into C would end the process (or unwind
// through frames that cannot be unwound), so it is turned into one line on standard error and a fallback value.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace fw {

namespace detail {

// One line, never more: `where` names the boundary ("[gtk] script message"), the rest is the exception's text.
inline void report_escaped(const char* where, const char* what) noexcept {
    std::fprintf(stderr, "%s: unexpected error: %s\n", where, what);
}

}  // namespace detail

// Runs `body()` and returns its result; if it throws, logs one line and returns `fallback` instead.
template <class Body, class R = std::invoke_result_t<Body&>>
    requires(!std::is_void_v<R>)
R guarded(const char* where, Body&& body, R fallback) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& error) {
        detail::report_escaped(where, error.what());
    } catch (...) {
        detail::report_escaped(where, "non-standard exception");
    }
    return fallback;
}

// The same for bodies that return nothing.
template <class Body>
    requires std::is_void_v<std::invoke_result_t<Body&>>
void guarded(const char* where, Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& error) {
        detail::report_escaped(where, error.what());
    } catch (...) {
        detail::report_escaped(where, "non-standard exception");
    }
}

// For a boundary that hands the failure on as a value instead of a log line (a thread whose joiner reports it):
// runs `body()` and returns the text of the exception that escaped it, if one did.
template <class Body>
std::optional<std::string> escaped_error(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
        return std::nullopt;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace fw
