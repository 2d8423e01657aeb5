# The Debian package: built with CPack from the install rules, then its contents, its desktop
# entry and its dependencies checked. A sanitizer build links the sanitizer runtimes, which
# the package does not declare, so it is checked in the plain build only.
if(NOT VELKO_SANITIZE)
  add_test(NAME package_deb
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/check-deb.sh
                   ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/package-test)
  set_tests_properties(package_deb PROPERTIES LABELS package TIMEOUT 600 RUN_SERIAL ON)
endif()
