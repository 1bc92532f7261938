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
