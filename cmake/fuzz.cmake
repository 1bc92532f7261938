# Compiler set-up of the fuzz configuration: every library is built with the sanitizers and libFuzzer's coverage
# hooks, so a fault in a parser's callee is found too; only the fuzz targets link libFuzzer's main.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  message(FATAL_ERROR "The fuzz targets need clang 16 or later (the \"fuzz\" preset uses clang++-16)")
endif()
# libstdc++ 12 offers <expected> only when the compiler reports the C++20 concepts of P0848 (__cpp_concepts
# 202002). clang 16 implements them (conditionally trivial special members) but still reports 201907, so the
# macro is raised to what the compiler does support; clang 14 lacks them and cannot copy a std::expected.
add_compile_options(-D__cpp_concepts=202002L -Wno-macro-redefined)
set(nimbo_fuzz_sanitizers address,undefined)
add_compile_options(-fsanitize=fuzzer-no-link,${nimbo_fuzz_sanitizers} -fno-sanitize-recover=all
  -fno-omit-frame-pointer)
add_link_options(-fsanitize=${nimbo_fuzz_sanitizers})
