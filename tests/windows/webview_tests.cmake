# The web view backend against the stand-in runtime, and the program with and without a loader beside it.

# The backend's web view in these test programs, whose folder holds the stand-in loader.
foreach(name webview_backend webview_data webview_process webview_comforts webview_offline webview_keys
             webview_alerts)
  add_executable(windows_${name}_test ${CMAKE_CURRENT_SOURCE_DIR}/windows/${name}_test.cpp)
  target_link_libraries(windows_${name}_test PRIVATE
    "$<LINK_GROUP:RESCAN,nimbo_framework_win32,nimbo_framework>" webview2_standin GTest::gtest_main)
  add_dependencies(windows_${name}_test webview2_standin)
  nimbo_warnings(windows_${name}_test)
  add_test(NAME windows_${name}_test COMMAND windows_${name}_test)
  set_tests_properties(windows_${name}_test PROPERTIES LABELS "windows" TIMEOUT 300)
endforeach()

# Copies of the program: one with the stand-in beside it (a machine with a runtime), one with no loader at all.
set(nimbo_program_with_standin ${CMAKE_CURRENT_BINARY_DIR}/program-with-standin)
set(nimbo_program_without_loader ${CMAKE_CURRENT_BINARY_DIR}/program-without-loader)
add_custom_target(nimbo_program_copies ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${nimbo_program_with_standin} ${nimbo_program_without_loader}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:nimbo-reminders> $<TARGET_FILE:webview2_standin>
    ${nimbo_program_with_standin}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:nimbo-reminders> ${nimbo_program_without_loader}
  DEPENDS nimbo-reminders webview2_standin
  VERBATIM)

add_executable(windows_program_missing_runtime_test
  ${CMAKE_CURRENT_SOURCE_DIR}/windows/program_missing_runtime_test.cpp)
target_link_libraries(windows_program_missing_runtime_test PRIVATE GTest::gtest_main)
target_compile_definitions(windows_program_missing_runtime_test PRIVATE
  NIMBO_PROGRAM_WITHOUT_LOADER="program-without-loader")
add_dependencies(windows_program_missing_runtime_test nimbo_program_copies)
nimbo_warnings(windows_program_missing_runtime_test)
add_test(NAME windows_program_missing_runtime_test COMMAND windows_program_missing_runtime_test)
set_tests_properties(windows_program_missing_runtime_test PROPERTIES LABELS "windows" TIMEOUT 300)

# The program's own session test runs the copy that has a (stand-in) runtime.
target_compile_definitions(windows_program_session_test PRIVATE
  NIMBO_PROGRAM_WITH_RUNTIME="program-with-standin/nimbo-reminders.exe")
add_dependencies(windows_program_session_test nimbo_program_copies)
# Its page commands reach the program's stand-in through the stand-in's remote window (standin_remote.h).
target_include_directories(windows_program_session_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/windows/webview2_standin)
target_link_libraries(windows_program_session_test PRIVATE shell32 ole32)
# The offline page's tests hold a loopback listener of their own (the service that comes back).
target_link_libraries(windows_webview_offline_test PRIVATE ws2_32)
