# The tool with the virtual VELKOPAD its library starts, on X under openbox at the smallest
# and the largest screen it is made for: placement, stacking and focus, real clicks on the
# device, and the device read through accessibility.
foreach(size 1024x768 1920x1080)
  add_test(NAME device_window_${size}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/device_window/run.sh
                   $<TARGET_FILE:TstVelkoWin> ${size})
  set_tests_properties(device_window_${size} PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE)
endforeach()
