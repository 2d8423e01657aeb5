# velkopad-ctl and the key map file against a real virtual VELKOPAD, started hidden with no
# display at all, on a private socket.
add_executable(velkopad_ctl_test ctl/VelkoPadCtlTest.cpp)
target_link_libraries(velkopad_ctl_test PRIVATE velkopad_control Qt6::Core GTest::gtest)
target_compile_definitions(velkopad_ctl_test PRIVATE
  VELKOPAD_PROGRAM="$<TARGET_FILE:velkopad-virtual>" VELKOPAD_CTL="$<TARGET_FILE:velkopad-ctl>")
add_dependencies(velkopad_ctl_test velkopad-virtual velkopad-ctl)
gtest_discover_tests(velkopad_ctl_test DISCOVERY_TIMEOUT 30)

# The device as a test instrument: events, waits, reset, snapshot and JSON, against a real
# hidden device.
add_executable(velkopad_instrument_test ctl/InstrumentTest.cpp)
target_link_libraries(velkopad_instrument_test PRIVATE velko_protocol Qt6::Gui GTest::gtest)
target_compile_definitions(velkopad_instrument_test PRIVATE
  VELKOPAD_PROGRAM="$<TARGET_FILE:velkopad-virtual>" VELKOPAD_CTL="$<TARGET_FILE:velkopad-ctl>")
add_dependencies(velkopad_instrument_test velkopad-virtual velkopad-ctl)
gtest_discover_tests(velkopad_instrument_test DISCOVERY_TIMEOUT 30)
