# The Debian package: built with CPack from the install rules, then its contents, its desktop
# entry and its dependencies checked. A sanitizer build links the sanitizer runtimes, which
# the package does not declare, so it is checked in the plain build only.
if(NOT VELKO_SANITIZE)
  add_test(NAME package_deb
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/check-deb.sh
                   ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/package-test)
  set_tests_properties(package_deb PROPERTIES LABELS package TIMEOUT 600 RUN_SERIAL ON)
endif()

# Every program and library the build made: no empty or relative run path entry. The package's
# own are checked the same way by check-deb.sh.
add_test(NAME runpath_build
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/check-runpath.sh
                 ${CMAKE_BINARY_DIR}/bin ${CMAKE_BINARY_DIR}/recording)
set_tests_properties(runpath_build PROPERTIES LABELS package)
