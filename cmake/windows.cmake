# Dependencies of the Windows program. libsodium and libcurl are Debian's own sources cross-built by
# tools/windows-deps (static); nlohmann-json is header-only and taken from the build machine's Debian package.
set(NIMBO_SODIUM_ROOT "" CACHE PATH "libsodium cross-built for Windows (tools/windows-deps)")
set(NIMBO_CURL_ROOT "" CACHE PATH "libcurl cross-built for Windows (tools/windows-deps)")
set(NIMBO_WEBVIEW2_SDK "" CACHE PATH "the web view SDK's native folder (tools/windows-deps)")
foreach(root NIMBO_SODIUM_ROOT NIMBO_CURL_ROOT NIMBO_WEBVIEW2_SDK)
  if(NOT EXISTS "${${root}}/.complete")
    message(FATAL_ERROR "${root} does not name a finished build; configure through tools/build --windows")
  endif()
endforeach()

# Only the json headers, copied out: adding the build machine's /usr/include would mix its C library headers in.
set(nimbo_json_include ${CMAKE_BINARY_DIR}/nlohmann-json/include)
find_path(NIMBO_JSON_HEADERS nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH REQUIRED)
file(COPY ${NIMBO_JSON_HEADERS}/nlohmann DESTINATION ${nimbo_json_include})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${nimbo_json_include})

add_library(PkgConfig::SODIUM STATIC IMPORTED)
set_target_properties(PkgConfig::SODIUM PROPERTIES
  IMPORTED_LOCATION ${NIMBO_SODIUM_ROOT}/lib/libsodium.a
  INTERFACE_INCLUDE_DIRECTORIES ${NIMBO_SODIUM_ROOT}/include
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)

# Schannel is the system's TLS: the static library needs the system libraries it is built on.
add_library(CURL::libcurl STATIC IMPORTED)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION ${NIMBO_CURL_ROOT}/lib/libcurl.a
  INTERFACE_INCLUDE_DIRECTORIES ${NIMBO_CURL_ROOT}/include
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "bcrypt;advapi32;crypt32;secur32;ws2_32")

# The web view SDK's interface headers only: the loader library is found at run time beside the program.
# The SDK names one system header in the case of a case-insensitive file system; the cross toolchain has it in
# lower case, so a one-line header of the build's own answers to the SDK's spelling. It is written only when its
# text changes (file(WRITE) at every configure made everything that includes the SDK build again each time).
set(nimbo_webview2_shims ${CMAKE_BINARY_DIR}/webview2-shims)
file(CONFIGURE OUTPUT ${nimbo_webview2_shims}/EventToken.h CONTENT "#include <eventtoken.h>\n")
add_library(nimbo_webview2_sdk INTERFACE)
target_include_directories(nimbo_webview2_sdk SYSTEM INTERFACE ${NIMBO_WEBVIEW2_SDK}/include ${nimbo_webview2_shims})
set(NIMBO_WEBVIEW2_LOADER ${NIMBO_WEBVIEW2_SDK}/x64/WebView2Loader.dll)

# Unit tests run under Wine, each test program as one ctest (a Wine start per test case would cost minutes).
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tools/wine-exec)
