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
  nimbo_e2e_test(e2e_hostile_page test_hostile_page.py)
  set_tests_properties(e2e_hostile_page PROPERTIES TIMEOUT 600)  # ten clicks, each waiting for the page's report
  nimbo_e2e_test(e2e_storms test_storms.py)
  nimbo_e2e_test(e2e_cookies test_cookies.py)
  nimbo_e2e_test(e2e_exit_flush test_exit_flush.py)
  nimbo_e2e_test(e2e_session_end test_session_end.py)
  nimbo_e2e_test(e2e_cookie_storms test_cookie_storms.py)
  set_tests_properties(e2e_exit_flush PROPERTIES TIMEOUT 600)  # three sign-ins, one per way of ending
  nimbo_e2e_test(e2e_startup test_startup.py)
  nimbo_e2e_test(e2e_tray test_tray.py)
  nimbo_e2e_test(e2e_hidden_memory test_hidden_memory.py)
  nimbo_e2e_test(e2e_tray_hosts test_tray_hosts.py)
  nimbo_e2e_test(e2e_window_desktop test_window_desktop.py)
  nimbo_e2e_test(e2e_settings_window test_settings_window.py)
  nimbo_e2e_test(e2e_alerts test_alerts.py)
  set_tests_properties(e2e_alerts PROPERTIES TIMEOUT 400)  # one alert waits 90 s for its time
  nimbo_e2e_test(e2e_dark_and_offline test_dark_and_offline.py)
  nimbo_e2e_test(e2e_comforts test_comforts.py)
  nimbo_e2e_test(e2e_web_process test_web_process.py)
  nimbo_e2e_test(e2e_local_files test_local_files.py)
  set_tests_properties(e2e_settings_window PROPERTIES TIMEOUT 600)  # about 30 program starts, some killed
  # The program as a native Wayland client, under a headless sway instead of Xvfb.
  nimbo_e2e_test(e2e_wayland_sway test_wayland_sway.py)
  # The same under GNOME's compositor, headless, with GNOME's tray host.
  nimbo_e2e_test(e2e_wayland_gnome test_wayland_gnome.py)
  # The longest files start first when files run side by side, so the run's length is not one long file started
  # last (a fresh build folder has no timings of its own yet).
  set_tests_properties(e2e_hostile_page e2e_settings_window e2e_alerts e2e_exit_flush e2e_cookie_stress
                       PROPERTIES COST 100)
endif()

# Self-update: a variant of the program that trusts a throwaway key, made at configure time in the build folder
# (never in the source tree), and reads its feed from the stand-in's release host. Same sources, same libraries,
# linked as app/CMakeLists.txt links the real program; it installs updates, so it needs a release build.
find_program(NIMBO_MINISIGN minisign)
find_program(NIMBO_BASE64 base64)
if(TARGET nimbo-reminders AND NIMBO_RELEASE_BUILD AND NIMBO_MINISIGN AND NIMBO_BASE64)
  set(update_e2e_dir ${PROJECT_BINARY_DIR}/update-e2e)
  set(update_e2e_key ${update_e2e_dir}/keys/update-e2e.key)
  set(update_e2e_pub ${update_e2e_dir}/keys/update-e2e.pub)
  if(NOT EXISTS ${update_e2e_key} OR NOT EXISTS ${update_e2e_pub})
    file(MAKE_DIRECTORY ${update_e2e_dir}/keys)
    file(REMOVE ${update_e2e_key} ${update_e2e_pub})
    execute_process(COMMAND ${NIMBO_MINISIGN} -G -W -p ${update_e2e_pub} -s ${update_e2e_key}
                    RESULT_VARIABLE keygen OUTPUT_QUIET ERROR_VARIABLE keygen_error)
    if(NOT keygen EQUAL 0)
      message(FATAL_ERROR "minisign could not make the update test key: ${keygen_error}")
    endif()
  endif()
  execute_process(COMMAND ${NIMBO_BASE64} -w0 ${update_e2e_pub} OUTPUT_VARIABLE update_e2e_pubkey
                  RESULT_VARIABLE encoded)
  if(NOT encoded EQUAL 0)
    message(FATAL_ERROR "base64 could not encode ${update_e2e_pub}")
  endif()

  nimbo_app_config_library(nimbo_app_config_update_e2e "https://releases.nimbo.com/desktop/latest.json"
                           "${update_e2e_pubkey}")
  # Named like the real program in a folder of its own: the bundle tooling and the updater expect that name.
  nimbo_program(nimbo-reminders-update-e2e nimbo_app_config_update_e2e)
  set_target_properties(nimbo-reminders-update-e2e PROPERTIES
    OUTPUT_NAME nimbo-reminders RUNTIME_OUTPUT_DIRECTORY ${update_e2e_dir}/bin)

  nimbo_e2e_test(e2e_update test_update.py)
  set_tests_properties(e2e_update PROPERTIES TIMEOUT 900 COST 100)
  set_property(TEST e2e_update APPEND PROPERTY ENVIRONMENT
    "NIMBO_E2E_UPDATE_BINARY=${update_e2e_dir}/bin/nimbo-reminders"
    "NIMBO_E2E_UPDATE_SECRET_KEY=${update_e2e_key}"
    "NIMBO_E2E_UPDATE_PUBKEY=${update_e2e_pubkey}")
  nimbo_e2e_test(e2e_update_proxy test_update_proxy.py)
  set_property(TEST e2e_update_proxy APPEND PROPERTY ENVIRONMENT
    "NIMBO_E2E_UPDATE_BINARY=${update_e2e_dir}/bin/nimbo-reminders"
    "NIMBO_E2E_UPDATE_SECRET_KEY=${update_e2e_key}"
    "NIMBO_E2E_UPDATE_PUBKEY=${update_e2e_pubkey}")
elseif(TARGET nimbo-reminders)
  message(STATUS "e2e_update is not registered: it needs NIMBO_RELEASE_BUILD on, minisign and base64")
endif()
