#pragma once
// Whether this is a release build: the one place where the build's kind reaches the code, defined once by CMake
// (NIMBO_RELEASE_BUILD, 0 or 1), so the shells and the backends need no conditional compilation of their own.
// A release build installs the updates it finds and keeps the developer tools out of its web views.

#ifndef NIMBO_RELEASE_BUILD
#error "NIMBO_RELEASE_BUILD must be defined by the build (0 or 1)"
#endif

namespace fw {

inline constexpr bool release_build = NIMBO_RELEASE_BUILD != 0;
inline constexpr bool debug_build = !release_build;

}  // namespace fw
