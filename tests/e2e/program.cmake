# The whole program on a real X display (a private Xvfb, no window manager) with the recording
# library in place of ours, driven as a user drives it. A pytest file on the window tests'
# harness (conftest.py), each step named in the output.
add_test(NAME program_with_recording_library
         COMMAND /usr/bin/python3 -B -m pytest program/test_recording_run.py
                 --tool=$<TARGET_FILE:TstVelkoWin> --wm=none
                 --dropin=$<TARGET_FILE_DIR:velko_recording_dropin>
         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
set_tests_properties(program_with_recording_library PROPERTIES LABELS e2e RUN_SERIAL TRUE TIMEOUT 60)

# The device library's news of its link in the main window's status line, with the real library
# and a virtual VELKOPAD of the test's own whose cable is pulled and which is killed.
velko_add_test(link_news_e2e e2e APP tool SOURCES program/LinkNewsTest.cpp
               LIBS velko::windows velko::devicelib velko::virtualpad_ctl
               PROPERTIES TIMEOUT 120)
target_include_directories(link_news_e2e_test PRIVATE ${PROJECT_SOURCE_DIR}/devicelib)
target_compile_definitions(link_news_e2e_test PRIVATE
  VELKOPAD_PROGRAM="$<TARGET_FILE:velkopad-virtual>")
add_dependencies(link_news_e2e_test velkopad-virtual)

# The program's help, version and missing display, and the device's help, as a terminal
# shows them.
add_test(NAME program_command_line
         COMMAND /usr/bin/python3 -B -m pytest program/test_command_line.py
                 --tool=$<TARGET_FILE:TstVelkoWin> --device=$<TARGET_FILE:velkopad-virtual>
         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
set_tests_properties(program_command_line PROPERTIES LABELS e2e TIMEOUT 120)
