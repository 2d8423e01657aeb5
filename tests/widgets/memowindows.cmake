# The design of the three windows built around a memo: the keyboard window and both card
# windows, one table.
add_executable(memo_windows_test memowindows/MemoWindowDesignTest.cpp)
target_link_libraries(memo_windows_test PRIVATE windows velko_recording test_support)
add_test(NAME memo_windows COMMAND memo_windows_test)
# Centring keeps each coordinate at 0 or more on a screen smaller than the window.
set(config ${CMAKE_CURRENT_BINARY_DIR}/screen-200x150.json)
file(WRITE ${config} "{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, \"width\": 200, \"height\": 150}]}\n")
add_test(NAME memo_windows_small_screen
         COMMAND memo_windows_test --gtest_filter=*HasItsDesignAndIsCentredOnItsFirstShowing*)
set_tests_properties(memo_windows_small_screen PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen:configfile=${config}")
