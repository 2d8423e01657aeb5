# The device library's line protocol and socket helpers.
add_executable(velko_protocol_test protocol/ProtocolTest.cpp)
target_link_libraries(velko_protocol_test PRIVATE velko_protocol GTest::gtest_main)
gtest_discover_tests(velko_protocol_test)
