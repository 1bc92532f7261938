# Runs the Windows program under Wine and checks how its start ends: exit code 101 and exactly one line on
# standard error naming the step that failed.
execute_process(COMMAND ${EMULATOR} ${PROGRAM} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(expected "error while running application: tray main-tray: the Windows backend has no tray icon yet\n")
if(NOT code EQUAL 101)
  message(FATAL_ERROR "exit code ${code}, expected 101; standard error:\n${err}")
endif()
if(NOT err STREQUAL expected)
  message(FATAL_ERROR "standard error was:\n${err}\nexpected:\n${expected}")
endif()
