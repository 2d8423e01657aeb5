# The real device library against a real virtual VELKOPAD on a private socket.
add_executable(velkowin_e2e_test velkowin/VelkoWinE2ETest.cpp)
target_link_libraries(velkowin_e2e_test PRIVATE velkowin winapi velkopad_control velkopad_model
                                                Qt6::Widgets Qt6::Test GTest::gtest)
target_compile_definitions(velkowin_e2e_test PRIVATE
  VELKOPAD_PROGRAM="$<TARGET_FILE:velkopad-virtual>" VELKOWIN_LIBRARY="$<TARGET_FILE:velkowin>")
add_dependencies(velkowin_e2e_test velkopad-virtual)
gtest_discover_tests(velkowin_e2e_test PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen
                     DISCOVERY_TIMEOUT 30)
