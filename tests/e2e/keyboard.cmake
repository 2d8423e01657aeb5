# The keyboard window with the real device library and a virtual VELKOPAD of its own.
add_executable(keyboard_window_e2e_test keyboard/KeyboardWindowWithDeviceTest.cpp)
target_link_libraries(keyboard_window_e2e_test PRIVATE windows velkowin velkopad_control
                                                       test_support)
target_compile_definitions(keyboard_window_e2e_test PRIVATE
  VELKOPAD_PROGRAM="$<TARGET_FILE:velkopad-virtual>")
add_dependencies(keyboard_window_e2e_test velkopad-virtual)
add_test(NAME keyboard_window_e2e COMMAND keyboard_window_e2e_test)
set_tests_properties(keyboard_window_e2e PROPERTIES TIMEOUT 60)
