# The help engine and the link opener of the Windows calls, with no browser on the machine:
# the help window, the files it serves, the addresses it opens and its message boxes.
add_executable(help_engine_test help/HelpEngineTest.cpp)
target_link_libraries(help_engine_test PRIVATE winapi test_support)
add_dependencies(help_engine_test velko_help)
add_test(NAME help_engine COMMAND help_engine_test)
set_tests_properties(help_engine PROPERTIES LABELS widgets ENVIRONMENT QT_QPA_PLATFORM=offscreen)
