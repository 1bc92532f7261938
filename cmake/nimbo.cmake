# Warnings are errors on our own code only.
function(nimbo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror
    # g++ 12 at -O2/-O3 reports a false overlap in std::string concatenation ("x" + std::string&&).
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
endfunction()

# The shipped programs are linked with link-time optimisation and unused sections dropped: about a third less code
# in the program, and so fewer of its pages resident for as long as it runs. The libraries carry both the
# optimiser's intermediate code and ordinary objects ("fat"), so the tests link the same archives without it.
# Release builds on Linux only.
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(NIMBO_LTO ON CACHE INTERNAL "Link-time optimisation of the shipped programs")
endif()

function(nimbo_lto_objects target)
  if(NIMBO_LTO)
    target_compile_options(${target} PRIVATE -flto=auto -ffat-lto-objects -ffunction-sections -fdata-sections)
  endif()
endfunction()

function(nimbo_lto_program target)
  if(NIMBO_LTO)
    target_compile_options(${target} PRIVATE -flto=auto -ffunction-sections -fdata-sections)
    target_link_options(${target} PRIVATE -flto=auto -Wl,--gc-sections)
  endif()
endfunction()

# A static library made of every source file of the given folders (no list to keep in sync) and the given sources.
function(nimbo_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;SOURCES;LIBS" ${ARGN})
  set(sources ${ARG_SOURCES})
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    # A folder whose modules are not written yet still gives a library to link.
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${sources} "")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  nimbo_warnings(${name})
  nimbo_lto_objects(${name})
endfunction()

# The sources of one platform's code: every file below `root` (folders below `EXCLUDE` left out) whose name starts
# with one of `PREFIXES` and "_". The prefix, not the folder alone, decides which build takes a file: a source below
# `root` that carries no such prefix stops the configuration rather than being left out or built into the wrong
# backend.
function(nimbo_platform_sources out_var root)
  cmake_parse_arguments(ARG "" "" "PREFIXES;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${root}/*.cpp)
  foreach(dir IN LISTS ARG_EXCLUDE)
    file(GLOB_RECURSE excluded CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(excluded)
      list(REMOVE_ITEM all ${excluded})
    endif()
  endforeach()
  list(JOIN ARG_PREFIXES "|" alternatives)
  set(taken ${all})
  list(FILTER taken INCLUDE REGEX "/(${alternatives})_[^/]*\\.cpp$")
  set(stray ${all})
  list(REMOVE_ITEM stray ${taken})
  if(stray)
    message(FATAL_ERROR "sources below ${root} without a prefix of this folder (${ARG_PREFIXES}): ${stray}")
  endif()
  set(${out_var} ${taken} PARENT_SCOPE)
endfunction()

# Turns a file into a C++ source that defines `extern const std::string_view <symbol>`.
function(nimbo_embed_text out_var symbol input)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_${symbol}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DSYMBOL=${symbol} -DINPUT=${input} -DOUTPUT=${out} -P ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/embed.cmake VERBATIM)
  set(${out_var} ${${out_var}} ${out} PARENT_SCOPE)
endfunction()
