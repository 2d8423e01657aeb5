# The Windows-1252 codec, UTF-8 beside it, the ASCII helpers, and the Windows conversion calls
# over the codec.
add_executable(cp1252_test codepage/Cp1252Test.cpp codepage/Utf8Test.cpp codepage/AsciiTest.cpp)
target_link_libraries(cp1252_test PRIVATE velko_cp1252 winapi GTest::gtest_main)
gtest_discover_tests(cp1252_test)
