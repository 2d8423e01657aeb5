# The window tests' harness itself (conftest.py): runs started at the same moment each get an X
# display of their own and keep it while the others end.
velko_add_test_run(harness_displays e2e
                   COMMAND /usr/bin/python3 -B -m pytest harness/test_displays.py
                   PROPERTIES WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} TIMEOUT 300)
