# The README's commands as a newcomer types them: the tool's start on a private virtual display
# and without a display, and the test command's clean-up.
# The tests that start the tool or a device run under lifeline.sh: whatever they started ends
# with them, however they end.
set(lifeline bash ${PROJECT_SOURCE_DIR}/tests/support/lifeline.sh)
add_test(NAME readme_run_lines
         COMMAND ${lifeline} bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/readme_run.sh ${PROJECT_SOURCE_DIR}
                 ${CMAKE_BINARY_DIR})
set_tests_properties(readme_run_lines PROPERTIES LABELS e2e TIMEOUT 300)
add_test(NAME test_script_cleanup
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/test_script_cleanup.sh
                 ${PROJECT_SOURCE_DIR})
set_tests_properties(test_script_cleanup PROPERTIES LABELS e2e TIMEOUT 60)
add_test(NAME install_deps_script
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/install_deps.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(install_deps_script PROPERTIES LABELS e2e TIMEOUT 60)
add_test(NAME fresh_system_safety
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/fresh_system_safety.sh
                 ${PROJECT_SOURCE_DIR})
set_tests_properties(fresh_system_safety PROPERTIES LABELS e2e TIMEOUT 60 SKIP_RETURN_CODE 77)
add_test(NAME fresh_system_report
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/fresh_system_report.sh
                 ${PROJECT_SOURCE_DIR})
set_tests_properties(fresh_system_report PROPERTIES LABELS e2e TIMEOUT 60)
# examples/: the POS program built with pkg-config against the installed library, and its test.
add_test(NAME example_pos
         COMMAND ${lifeline} bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/example_pos.sh ${PROJECT_SOURCE_DIR}
                 ${CMAKE_BINARY_DIR})
set_tests_properties(example_pos PROPERTIES LABELS e2e TIMEOUT 300)
# The README's arrows between the top folders against the targets' links (layout-arrows.txt,
# written at the end of the configuration by scripts/readme_arrows.cmake): none missing from
# the list, none listed that no link draws, and no circle.
include(${CMAKE_CURRENT_SOURCE_DIR}/scripts/readme_arrows.cmake)
add_test(NAME readme_arrows
         COMMAND python3 -B ${CMAKE_CURRENT_SOURCE_DIR}/scripts/readme_arrows.py
                 ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/layout-arrows.txt)
set_tests_properties(readme_arrows PROPERTIES LABELS e2e)
