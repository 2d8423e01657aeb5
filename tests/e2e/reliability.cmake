# Soak and fault tests: the program's windows with the real device library and a real virtual
# VELKOPAD process, each test on a private socket. Soak tests carry the label "soak".
foreach(kind Soak Fault)
  string(TOLOWER ${kind} label)
  add_executable(reliability_${label}_test reliability/${kind}Test.cpp reliability/ProgramFixture.h)
  target_link_libraries(reliability_${label}_test PRIVATE windows velkowin velkopad_control test_support)
  target_compile_definitions(reliability_${label}_test PRIVATE
    VELKOPAD_PROGRAM="$<TARGET_FILE:velkopad-virtual>")
  add_dependencies(reliability_${label}_test velkopad-virtual)
  gtest_discover_tests(reliability_${label}_test TEST_PREFIX "${label}." DISCOVERY_TIMEOUT 30
                       PROPERTIES LABELS "${label};e2e" TIMEOUT 600)
endforeach()
