# The device library's parts that stand alone, built into the test from their sources (the
# library exports only the 22 functions).
add_executable(display_probe_test devicelib/DisplayProbeTest.cpp
               ${PROJECT_SOURCE_DIR}/devicelib/DisplayProbe.cpp)
target_include_directories(display_probe_test PRIVATE ${PROJECT_SOURCE_DIR}/devicelib)
target_link_libraries(display_probe_test PRIVATE velko_protocol GTest::gtest_main)
gtest_discover_tests(display_probe_test)
