add_executable(main_window_test main/MainWindowTest.cpp)
target_link_libraries(main_window_test PRIVATE windows velko_recording test_support)
# Geometry depends on the screen: it runs once per screen size, each with its own
# offscreen screen; every other test runs on the default screen.
add_test(NAME main_window COMMAND main_window_test --gtest_filter=-ScreenGeometry.*)
foreach(size 1024x768 1280x1024)
  string(REPLACE "x" ";" wh ${size})
  list(GET wh 0 w)
  list(GET wh 1 h)
  set(config ${CMAKE_CURRENT_BINARY_DIR}/screen-${size}.json)
  file(WRITE ${config} "{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, \"width\": ${w}, \"height\": ${h}}]}\n")
  add_test(NAME main_window_geometry_${size}
           COMMAND main_window_test --gtest_filter=ScreenGeometry.*)
  set_tests_properties(main_window_geometry_${size} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen:configfile=${config}")
endforeach()
