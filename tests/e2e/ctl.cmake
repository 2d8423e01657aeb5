# velkopad-ctl and the key map file against a real virtual VELKOPAD, started hidden with no
# display at all, on a private socket.
add_executable(velkopad_ctl_test ctl/VelkoPadCtlTest.cpp)
target_link_libraries(velkopad_ctl_test PRIVATE velkopad_control Qt6::Core GTest::gtest)
target_compile_definitions(velkopad_ctl_test PRIVATE
  VELKOPAD_PROGRAM="$<TARGET_FILE:velkopad-virtual>" VELKOPAD_CTL="$<TARGET_FILE:velkopad-ctl>")
add_dependencies(velkopad_ctl_test velkopad-virtual velkopad-ctl)
gtest_discover_tests(velkopad_ctl_test DISCOVERY_TIMEOUT 30)
