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

# Until the Windows backend has a tray icon, the program starts, makes its data folder, settings and main window,
# and ends on the fatal start-up path at its tray icon: one line, exit code 101.
add_test(NAME windows_program_start
  COMMAND ${CMAKE_COMMAND} -DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR} -DPROGRAM=$<TARGET_FILE:nimbo-reminders>
    -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/program_start.cmake)
set_tests_properties(windows_program_start PROPERTIES LABELS "windows" TIMEOUT 300)
