# End-to-end tests of the Windows program: the cross-built exe under Wine in a sandbox of the Linux suite, its web
# view driven by a real headless Chromium through the stand-in runtime's driving mode and the relay. One ctest per
# file; each file makes one sandbox and one Wine prefix.
set(nimbo_windows_e2e_dir ${CMAKE_CURRENT_LIST_DIR})

function(nimbo_windows_e2e_test name file)
  add_test(NAME ${name} COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider ${nimbo_windows_e2e_dir}/${file}
           WORKING_DIRECTORY ${nimbo_windows_e2e_dir})
  # One at a time: three files run together on a busy machine once had a program lose its X connection as its
  # last window was hidden; one after another they have not. Together they take under two minutes.
  set_tests_properties(${name} PROPERTIES LABELS "e2e;windows" TIMEOUT 400 RUN_SERIAL TRUE
                       ENVIRONMENT "NIMBO_WINDOWS_BUILD=${PROJECT_BINARY_DIR}")
endfunction()

if(TARGET nimbo-reminders)
  nimbo_windows_e2e_test(windows_e2e_window_chrome test_window_chrome.py)
  nimbo_windows_e2e_test(windows_e2e_session test_session.py)
  nimbo_windows_e2e_test(windows_e2e_links test_links.py)
  nimbo_windows_e2e_test(windows_e2e_hostile_page test_hostile_page.py)
endif()
