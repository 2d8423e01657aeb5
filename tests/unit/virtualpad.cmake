# The virtual VELKOPAD's model: display, card encodings, keys and key map, echo, reset.
add_executable(virtual_model_test
  virtualpad/DisplayTest.cpp virtualpad/CardEncoderTest.cpp virtualpad/VelkoPadModelTest.cpp
  virtualpad/KeyMapTest.cpp)
target_link_libraries(virtual_model_test PRIVATE velkopad_model GTest::gtest_main)
gtest_discover_tests(virtual_model_test)

# The virtual VELKOPAD's socket server against peers that misbehave. Its checks are timed
# against the server's deadlines: run alone (see tests/support/TimeBounds.h).
add_executable(device_server_test virtualpad/DeviceServerTest.cpp)
target_link_libraries(device_server_test PRIVATE velkopad_server GTest::gtest)
# The protocol's document, whose list of the STATE fields is held to the device's table.
target_compile_definitions(device_server_test PRIVATE
  VELKO_PROTOCOL_DOC="${PROJECT_SOURCE_DIR}/protocol/PROTOCOL.md")
gtest_discover_tests(device_server_test DISCOVERY_TIMEOUT 30
                     PROPERTIES LABELS timing RUN_SERIAL TRUE)

# The device's events, the ring that keeps them and the conditions of a wait.
add_executable(virtual_events_test virtualpad/EventsTest.cpp)
target_link_libraries(virtual_events_test PRIVATE velkopad_server GTest::gtest_main)
gtest_discover_tests(virtual_events_test)
