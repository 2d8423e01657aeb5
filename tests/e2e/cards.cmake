# The card windows with the real device library and a virtual VELKOPAD of their own.
add_executable(card_windows_e2e_test cards/CardWindowsWithDeviceTest.cpp)
target_link_libraries(card_windows_e2e_test PRIVATE windows velkowin velkopad_control
                                                    velkopad_model test_support)
target_compile_definitions(card_windows_e2e_test PRIVATE
  VELKOPAD_PROGRAM="$<TARGET_FILE:velkopad-virtual>")
add_dependencies(card_windows_e2e_test velkopad-virtual)
add_test(NAME card_windows_e2e COMMAND card_windows_e2e_test)
set_tests_properties(card_windows_e2e PROPERTIES TIMEOUT 60)
