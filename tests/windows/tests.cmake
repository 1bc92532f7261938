# The Windows program itself, under Wine: its resources read back through the Windows API, and its start.
add_executable(windows_program_resources_test ${CMAKE_CURRENT_SOURCE_DIR}/windows/program_resources_test.cpp)
target_link_libraries(windows_program_resources_test PRIVATE nimbo_framework GTest::gtest_main version)
# Found beside the test program's own folder, so the path holds wherever the build folder is.
file(RELATIVE_PATH program_dir ${CMAKE_CURRENT_BINARY_DIR} ${PROJECT_BINARY_DIR})
target_compile_definitions(windows_program_resources_test PRIVATE
  NIMBO_PROGRAM_FROM_TESTS="${program_dir}/nimbo-reminders.exe")
add_dependencies(windows_program_resources_test nimbo-reminders)
nimbo_warnings(windows_program_resources_test)
add_test(NAME windows_program_resources_test COMMAND windows_program_resources_test)
set_tests_properties(windows_program_resources_test PROPERTIES LABELS "unit;windows" TIMEOUT 300)

# The program's start and end until it has a web view: main window hidden, tray icon, second launch, the session's
# end and WM_CLOSE as exit requests that run the cookie flush.
add_executable(windows_program_session_test ${CMAKE_CURRENT_SOURCE_DIR}/windows/program_session_test.cpp)
target_link_libraries(windows_program_session_test PRIVATE GTest::gtest_main)
target_compile_definitions(windows_program_session_test PRIVATE
  NIMBO_PROGRAM_FROM_TESTS="${program_dir}/nimbo-reminders.exe")
add_dependencies(windows_program_session_test nimbo-reminders)
nimbo_warnings(windows_program_session_test)
add_test(NAME windows_program_session_test COMMAND windows_program_session_test)
set_tests_properties(windows_program_session_test PROPERTIES LABELS "windows" TIMEOUT 300)

# The stand-in web view runtime: a WebView2Loader.dll of our own that implements the runtime's COM objects in
# process, with a control surface for tests (webview2_standin/standin_control.h). It is built into this folder,
# beside every test program here, so the loader's lookup in the program's own folder finds it.
file(GLOB standin_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/webview2_standin/*.cpp)
add_library(webview2_standin SHARED ${standin_sources})
set_target_properties(webview2_standin PROPERTIES OUTPUT_NAME WebView2Loader PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
target_include_directories(webview2_standin PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/windows/webview2_standin)
target_compile_definitions(webview2_standin PRIVATE NIMBO_WEBVIEW2_STANDIN_BUILDING)
target_link_libraries(webview2_standin PRIVATE nimbo_webview2_sdk nlohmann_json::nlohmann_json ole32 shlwapi ws2_32)
# No runtime DLL of the compiler's beside it: a test program loads it from its own folder alone.
target_link_options(webview2_standin PRIVATE -static)
nimbo_warnings(webview2_standin)

# Copies the stand-in beside a program built elsewhere (the folder the loader is looked up in).
function(nimbo_webview2_standin_beside target)
  add_dependencies(${target} webview2_standin)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:webview2_standin> $<TARGET_FILE_DIR:${target}>)
endfunction()

# The stand-in's own tests: it refuses what the real runtime refuses and counts its references.
file(GLOB standin_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/webview2_standin*_test.cpp)
add_executable(windows_webview2_standin_test ${standin_tests})
target_link_libraries(windows_webview2_standin_test PRIVATE webview2_standin nimbo_webview2_sdk ole32 shlwapi
  GTest::gtest_main)
target_include_directories(windows_webview2_standin_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/windows)
nimbo_warnings(windows_webview2_standin_test)
add_test(NAME windows_webview2_standin_test COMMAND windows_webview2_standin_test)
set_tests_properties(windows_webview2_standin_test PROPERTIES LABELS "unit;windows" TIMEOUT 300)

# The update tests' programs: the program as released, linked with a configuration that trusts a key made for
# this build folder (at configure time, never in the source tree), in the current version and the next one. Only
# the configuration library and the link differ from the real program.
find_program(NIMBO_MINISIGN minisign REQUIRED)
set(update_keys ${PROJECT_BINARY_DIR}/windows-update-keys)
if(NOT EXISTS ${update_keys}/test.key OR NOT EXISTS ${update_keys}/test.pub)
  file(MAKE_DIRECTORY ${update_keys})
  file(REMOVE ${update_keys}/test.key ${update_keys}/test.pub)
  execute_process(COMMAND ${NIMBO_MINISIGN} -G -W -p ${update_keys}/test.pub -s ${update_keys}/test.key
                  RESULT_VARIABLE keygen OUTPUT_QUIET ERROR_VARIABLE keygen_error)
  if(NOT keygen EQUAL 0)
    message(FATAL_ERROR "minisign could not make the Windows update test key: ${keygen_error}")
  endif()
endif()
# Base64 of the public-key file, as the program's configuration takes it.
execute_process(COMMAND base64 -w0 ${update_keys}/test.pub OUTPUT_VARIABLE update_pubkey RESULT_VARIABLE encoded)
if(NOT encoded EQUAL 0)
  message(FATAL_ERROR "base64 could not encode ${update_keys}/test.pub")
endif()
string(REPLACE "." ";" version_parts ${NIMBO_VERSION})
list(GET version_parts 2 patch)
math(EXPR next_patch "${patch} + 1")
list(GET version_parts 0 major)
list(GET version_parts 1 minor)
set(update_current ${NIMBO_VERSION})
set(update_next ${major}.${minor}.${next_patch})
foreach(role current next)
  set(version ${update_${role}})
  nimbo_app_config_library(nimbo_app_config_update_${role} "${NIMBO_UPDATE_FEED}" "${update_pubkey}"
    VERSION ${version})
  nimbo_program(nimbo-reminders-update-${role} nimbo_app_config_update_${role})
  set_target_properties(nimbo-reminders-update-${role} PROPERTIES OUTPUT_NAME nimbo-reminders
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/update-programs/${version})
endforeach()

# The per-user installer and the update install path, with installers of those two programs made and signed by the
# release tooling (makensis, minisign) under that key.
set(update_fixtures ${CMAKE_CURRENT_BINARY_DIR}/windows-update-fixtures)
add_custom_command(OUTPUT ${update_fixtures}/feed/latest.json
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/make_update_fixtures ${update_fixtures} $<TARGET_FILE:webview2_standin>
    ${update_keys}/test.key ${update_keys}/test.pub ${PROJECT_BINARY_DIR}/CMakeCache.txt
    $<TARGET_FILE:nimbo-reminders-update-current> $<TARGET_FILE:nimbo-reminders-update-next>
  DEPENDS nimbo-reminders-update-current nimbo-reminders-update-next webview2_standin
    ${CMAKE_CURRENT_SOURCE_DIR}/windows/make_update_fixtures
    ${PROJECT_SOURCE_DIR}/tools/release/windows/installer.nsi ${PROJECT_SOURCE_DIR}/tools/release/windows-installer
    ${PROJECT_SOURCE_DIR}/tools/release/sign-and-publish
  COMMENT "Windows installers for the installer tests, signed with the build's test key"
  VERBATIM)
add_custom_target(windows_update_fixtures DEPENDS ${update_fixtures}/feed/latest.json)
file(RELATIVE_PATH fixtures_dir ${CMAKE_CURRENT_BINARY_DIR} ${update_fixtures})
set(update_versions NIMBO_TEST_CURRENT_VERSION="${update_current}" NIMBO_TEST_NEXT_VERSION="${update_next}")

add_executable(windows_installer_test ${CMAKE_CURRENT_SOURCE_DIR}/windows/installer_test.cpp)
target_link_libraries(windows_installer_test PRIVATE nimbo_framework GTest::gtest_main shell32 ole32 uuid)
target_compile_definitions(windows_installer_test PRIVATE NIMBO_PROGRAM_FROM_TESTS="${program_dir}/nimbo-reminders.exe"
  NIMBO_UPDATE_FIXTURES="${fixtures_dir}" ${update_versions})
add_dependencies(windows_installer_test nimbo-reminders windows_update_fixtures)
nimbo_warnings(windows_installer_test)
add_test(NAME windows_installer_test COMMAND windows_installer_test)
set_tests_properties(windows_installer_test PROPERTIES LABELS "windows" TIMEOUT 400)

# The Authenticode signatures of the fixtures' installer, program and uninstaller, through the Windows trust API.
add_executable(windows_authenticode_test ${CMAKE_CURRENT_SOURCE_DIR}/windows/authenticode_test.cpp)
target_link_libraries(windows_authenticode_test PRIVATE GTest::gtest_main wintrust shell32 ole32 uuid)
target_compile_definitions(windows_authenticode_test PRIVATE NIMBO_UPDATE_FIXTURES="${fixtures_dir}"
  ${update_versions})
add_dependencies(windows_authenticode_test windows_update_fixtures)
nimbo_warnings(windows_authenticode_test)
add_test(NAME windows_authenticode_test COMMAND windows_authenticode_test)
set_tests_properties(windows_authenticode_test PROPERTIES LABELS "windows" TIMEOUT 300)
# The same signatures as osslsigncode sees them.
add_test(NAME windows_authenticode_osslsigncode COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/verify_authenticode
  ${update_fixtures}/authenticode.pem
  ${update_fixtures}/installers/nimbo-reminders-${update_current}-windows-x86_64-setup.exe)
set_tests_properties(windows_authenticode_osslsigncode PROPERTIES LABELS "windows" TIMEOUT 300)

# The whole update chain, driven by the installed program itself: it finds the feed on the release host over
# HTTPS, downloads, verifies and runs the next installer. tools/test-windows runs the suite inside tools/sandbox,
# which serves NIMBO_TEST_RELEASES on the release host; without it the test skips.
add_executable(windows_update_chain_test ${CMAKE_CURRENT_SOURCE_DIR}/windows/update_chain_test.cpp)
target_link_libraries(windows_update_chain_test PRIVATE nimbo_framework GTest::gtest_main version)
target_compile_definitions(windows_update_chain_test PRIVATE NIMBO_UPDATE_FIXTURES="${fixtures_dir}"
  ${update_versions})
add_dependencies(windows_update_chain_test windows_update_fixtures)
nimbo_warnings(windows_update_chain_test)
add_test(NAME windows_update_chain_test COMMAND windows_update_chain_test)
set_tests_properties(windows_update_chain_test PROPERTIES LABELS "windows" TIMEOUT 500
  ENVIRONMENT "NIMBO_WINE_TIMEOUT=480")

include(${CMAKE_CURRENT_SOURCE_DIR}/windows/e2e/tests.cmake)

# The end-to-end tests' hand on the tray icon: opens the program's tray menu and chooses an entry by its label.
add_executable(tray_menu_choice ${CMAKE_CURRENT_SOURCE_DIR}/windows/tray_menu_choice.cpp)
target_include_directories(tray_menu_choice PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/windows/webview2_standin)
target_link_options(tray_menu_choice PRIVATE -municode -static)
nimbo_warnings(tray_menu_choice)
