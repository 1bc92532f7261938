# The release tooling's own outputs, read back by the tools that take them (pytest, without the program).
add_test(NAME release_winget_manifest COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider
         ${CMAKE_CURRENT_LIST_DIR}/test_winget_manifest.py WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(release_winget_manifest PROPERTIES LABELS "unit;release" TIMEOUT 120)
