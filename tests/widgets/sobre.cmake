# The About window: its layout, fonts and colours, the link, and how it closes.
add_executable(sobre_test sobre/SobreTest.cpp)
target_link_libraries(sobre_test PRIVATE windows velko_recording test_support)
add_test(NAME about_window COMMAND sobre_test)
set_tests_properties(about_window PROPERTIES LABELS widgets ENVIRONMENT QT_QPA_PLATFORM=offscreen)
