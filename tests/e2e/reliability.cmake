# Soak and fault tests: the program's windows with the real device library and a real virtual
# VELKOPAD process, each test on a private socket. Soak tests carry the label "soak". Their
# checks are timed against the library's limits: each runs alone, labelled "timing" (see
# tests/support/TimeBounds.h).
foreach(kind Soak Fault)
  string(TOLOWER ${kind} label)
  add_executable(reliability_${label}_test reliability/${kind}Test.cpp reliability/ProgramFixture.h)
  target_link_libraries(reliability_${label}_test PRIVATE windows velkowin velkopad_control test_support)
  target_include_directories(reliability_${label}_test PRIVATE ${PROJECT_SOURCE_DIR}/devicelib)
  target_compile_definitions(reliability_${label}_test PRIVATE
    VELKOPAD_PROGRAM="$<TARGET_FILE:velkopad-virtual>")
  add_dependencies(reliability_${label}_test velkopad-virtual)
  gtest_discover_tests(reliability_${label}_test TEST_PREFIX "${label}." DISCOVERY_TIMEOUT 30
                       PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
  # The discovery's properties reach the tests through a command line that splits a list, so
  # the labels are set once the tests are known.
  set(labels ${CMAKE_CURRENT_BINARY_DIR}/reliability_${label}_labels.cmake)
  file(WRITE ${labels} "if(reliability_${label}_test_TESTS)\n"
       "  set_tests_properties(\${reliability_${label}_test_TESTS}\n"
       "                       PROPERTIES LABELS \"${label};e2e;timing\")\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels})
endforeach()
