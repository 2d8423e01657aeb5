add_executable(forms_test forms/FormsTest.cpp)
target_link_libraries(forms_test PRIVATE forms winapi test_support)
gtest_discover_tests(forms_test DISCOVERY_TIMEOUT 30)
# The clock's format under locales whose long time format carries a time zone.
foreach(locale ca_ES de_DE en_US pt_BR)
  add_test(NAME forms_time_format_${locale} COMMAND forms_test --gtest_filter=TimeFormat.*)
  set_tests_properties(forms_time_format_${locale} PROPERTIES
    ENVIRONMENT "LC_ALL=${locale}.UTF-8;LANG=${locale}.UTF-8;QT_QPA_PLATFORM=offscreen")
endforeach()
