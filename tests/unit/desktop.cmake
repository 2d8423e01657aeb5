# The Qt platform the programs choose for the session they start in.
add_executable(desktop_session_test desktop/DesktopSessionTest.cpp)
target_link_libraries(desktop_session_test PRIVATE velko_desktop GTest::gtest_main)
gtest_discover_tests(desktop_session_test)
