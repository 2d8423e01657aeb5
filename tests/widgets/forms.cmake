add_executable(forms_test forms/FormsTest.cpp)
target_link_libraries(forms_test PRIVATE forms winapi test_support)
gtest_discover_tests(forms_test DISCOVERY_TIMEOUT 30)
