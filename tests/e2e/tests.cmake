# End-to-end tests: the release binary in a real window under Xvfb, against the stand-in service in a private
# network and mount namespace (tools/sandbox). One ctest per test file, so files run in parallel with -j.
set(nimbo_e2e_dir ${CMAKE_CURRENT_LIST_DIR})

function(nimbo_e2e_test name file)
  add_test(NAME ${name} COMMAND /usr/bin/python3 -m pytest -q ${nimbo_e2e_dir}/${file}
           WORKING_DIRECTORY ${nimbo_e2e_dir})
  set_tests_properties(${name} PROPERTIES LABELS e2e TIMEOUT 300
                       ENVIRONMENT "NIMBO_E2E_BINARY=${PROJECT_BINARY_DIR}/nimbo-reminders")
endfunction()

# The harness and the stand-in, proven without the program.
nimbo_e2e_test(e2e_standin test_standin.py)
nimbo_e2e_test(e2e_harness test_harness.py)

# The program itself, once the executable is part of the build.
if(TARGET nimbo-reminders)
  nimbo_e2e_test(e2e_first_start test_first_start.py)
  nimbo_e2e_test(e2e_sign_in test_sign_in.py)
  nimbo_e2e_test(e2e_cookie_stress test_cookie_stress.py)
  nimbo_e2e_test(e2e_page_chrome test_page_chrome.py)
  nimbo_e2e_test(e2e_navigation test_navigation.py)
  nimbo_e2e_test(e2e_downloads test_downloads.py)
  nimbo_e2e_test(e2e_cookies test_cookies.py)
  nimbo_e2e_test(e2e_startup test_startup.py)
  nimbo_e2e_test(e2e_tray test_tray.py)
endif()
