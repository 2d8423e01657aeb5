# The virtual VELKOPAD's panel, offscreen.
add_executable(velkopad_panel_test virtualpad/PanelTest.cpp)
target_link_libraries(velkopad_panel_test PRIVATE velkopad_panel Qt6::Test GTest::gtest)
gtest_discover_tests(velkopad_panel_test PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen
                     DISCOVERY_TIMEOUT 30)
