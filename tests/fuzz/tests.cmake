# Each fuzz target runs a few seconds from its seed corpus (label "fuzz"); bench/fuzz/run runs them long. The
# targets are built by clang in a configuration of their own (the "fuzz" preset, build-fuzz/), which the first
# test brings up to date.
set(nimbo_fuzz_dir ${CMAKE_CURRENT_LIST_DIR})
set(nimbo_fuzz_seconds 5 CACHE STRING "Seconds each fuzz target runs in the test suite")

add_test(NAME fuzz_build COMMAND ${nimbo_fuzz_dir}/build)
set_tests_properties(fuzz_build PROPERTIES LABELS fuzz TIMEOUT 1800 FIXTURES_SETUP fuzz_targets)

file(GLOB fuzz_target_sources CONFIGURE_DEPENDS ${nimbo_fuzz_dir}/*_fuzz.cpp)
foreach(source IN LISTS fuzz_target_sources)
  get_filename_component(stem ${source} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${stem})
  add_test(NAME fuzz_${name}
           COMMAND ${nimbo_fuzz_dir}/run_brief ${PROJECT_SOURCE_DIR}/build-fuzz/tests/fuzz/fuzz_${name}
                   ${nimbo_fuzz_seconds})
  set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT 120 FIXTURES_REQUIRED fuzz_targets)
endforeach()
