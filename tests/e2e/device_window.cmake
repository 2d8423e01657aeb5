# The tool with the virtual VELKOPAD its library starts, on X under openbox at the smallest
# and the largest screen it is made for: placement, stacking and focus, real clicks on the
# device, and the device read through accessibility.
foreach(size 1024x768 1920x1080)
  add_test(NAME device_window_${size}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/device_window/run.sh
                   $<TARGET_FILE:TstVelkoWin> ${size})
  set_tests_properties(device_window_${size} PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE)
endforeach()
# The same tool and device under the other window managers the project's scripts install, and
# with none (a kiosk, a CI display): the main window's frame, the device's windows never marked
# as demanding attention nor focused, the keyboard window centred and focused, a click on the
# device reaching it, the second window beside it. One screen size: the smaller one, where the
# windows are closest.
foreach(wm xfwm4 mutter none)
  add_test(NAME device_window_wm_${wm}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/device_window/window_managers.sh ${wm}
                   $<TARGET_FILE:TstVelkoWin>)
  set_tests_properties(device_window_wm_${wm} PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE)
endforeach()
