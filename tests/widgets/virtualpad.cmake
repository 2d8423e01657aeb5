# The virtual VELKOPAD's panel, offscreen.
add_executable(velkopad_panel_test virtualpad/PanelTest.cpp)
target_link_libraries(velkopad_panel_test PRIVATE velkopad_panel Qt6::Test GTest::gtest)
gtest_discover_tests(velkopad_panel_test PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen
                     DISCOVERY_TIMEOUT 30)
# Its windows' fit under each font desktops bring, asked of fontconfig by name, at each scale
# factor.
foreach(font "DejaVu Sans" "Noto Sans" "Liberation Sans" "Cantarell")
  string(REPLACE " " "" name "${font}")
  foreach(scale 1 1.25 1.5 2)
    add_test(NAME velkopad_panel_fit_${name}_${scale}
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/with-font.sh "${font}"
                     $<TARGET_FILE:velkopad_panel_test> --gtest_filter=PanelFit.*)
    set_tests_properties(velkopad_panel_fit_${name}_${scale} PROPERTIES
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=${scale}"
                         TIMEOUT 120)
  endforeach()
endforeach()
