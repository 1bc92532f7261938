# The install as a packager sees it: the desktop metadata through Debian's validators, the Debian package through
# lintian, and (label "package", the slow one) that package installed with apt into a fresh Debian 12 root, run
# there against the stand-in service and removed.
set(nimbo_package_dir ${CMAKE_CURRENT_LIST_DIR})

function(nimbo_package_test name file label)
  add_test(NAME ${name} COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider ${nimbo_package_dir}/${file}
           WORKING_DIRECTORY ${nimbo_package_dir})
  set_tests_properties(${name} PROPERTIES LABELS ${label} TIMEOUT 300
                       ENVIRONMENT "NIMBO_VERSION=${NIMBO_VERSION};NIMBO_BUILD_DIR=${PROJECT_BINARY_DIR}")
endfunction()

nimbo_package_test(package_metadata test_metadata.py unit)
if(TARGET nimbo-reminders AND NIMBO_RELEASE_BUILD)
  nimbo_package_test(package_deb test_deb.py unit)
  nimbo_package_test(package_debian12 test_debian12.py package)
  # The first run makes the Debian root with debootstrap and downloads the program's dependencies.
  set_tests_properties(package_debian12 PROPERTIES TIMEOUT 1800)
endif()
