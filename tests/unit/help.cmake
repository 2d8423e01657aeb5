# The help files: what they cover, that they stay self-contained, and that the help engine
# finds them beside the built program.
add_executable(help_content_test help/HelpContentTest.cpp)
target_link_libraries(help_content_test PRIVATE windows velko_recording test_support)
target_compile_definitions(help_content_test PRIVATE
  VELKO_DEVICE_HEADER="${PROJECT_SOURCE_DIR}/devicelib/include/VelkoWin.h")
add_dependencies(help_content_test velko_help)
add_test(NAME help_content COMMAND help_content_test)
set_tests_properties(help_content PROPERTIES LABELS unit ENVIRONMENT QT_QPA_PLATFORM=offscreen)
