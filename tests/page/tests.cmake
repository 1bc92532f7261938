# Page tests: the three page scripts, read from the very files the build embeds, in Debian's Chromium driven by
# node's test runner and playwright-core (installed into tests/page by `npm ci --prefix tests/page`).
# One ctest per test file; they share one lock so that at most one Chromium of theirs runs at a time.
set(nimbo_page_dir ${CMAKE_CURRENT_LIST_DIR})
find_program(NIMBO_NODE node)
if(NIMBO_NODE)
  file(GLOB nimbo_page_tests CONFIGURE_DEPENDS ${nimbo_page_dir}/*.test.mjs)
  foreach(file IN LISTS nimbo_page_tests)
    get_filename_component(stem ${file} NAME)
    string(REGEX REPLACE "\\.test\\.mjs$" "" stem ${stem})
    add_test(NAME page_${stem} COMMAND ${NIMBO_NODE} --test --test-reporter=spec ${file}
             WORKING_DIRECTORY ${nimbo_page_dir})
    set_tests_properties(page_${stem} PROPERTIES LABELS page TIMEOUT 600 RESOURCE_LOCK nimbo_page_chromium
                         ENVIRONMENT "NIMBO_PAGE_SCRIPTS_DIR=${PROJECT_SOURCE_DIR}/service_base/scripts")
  endforeach()
else()
  message(WARNING "node not found: the page tests are not registered")
endif()
