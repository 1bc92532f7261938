#pragma once
// Whether this is a debug build: the one place where the build type reaches the code, so the shells need no
// conditional compilation of their own.

namespace fw {

#ifdef NDEBUG
inline constexpr bool debug_build = false;
#else
inline constexpr bool debug_build = true;
#endif

}  // namespace fw
