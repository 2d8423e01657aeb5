# The pictures and icons compiled into the program: sizes and pixel formats.
add_executable(resources_test resources/ResourcesTest.cpp)
target_link_libraries(resources_test PRIVATE resources Qt6::Gui GTest::gtest_main)
gtest_discover_tests(resources_test DISCOVERY_MODE PRE_TEST
                     PROPERTIES LABELS unit ENVIRONMENT QT_QPA_PLATFORM=offscreen)
