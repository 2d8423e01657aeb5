# The Windows-1252 codec, and the Windows conversion calls over it.
add_executable(cp1252_test codepage/Cp1252Test.cpp)
target_link_libraries(cp1252_test PRIVATE velko_cp1252 winapi GTest::gtest_main)
gtest_discover_tests(cp1252_test)
