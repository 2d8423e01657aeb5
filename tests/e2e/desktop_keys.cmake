# The device's keys in desktop mode, typed into whatever window has the focus: a plain X client
# (Xlib, no Qt), a terminal program reading its standard input, and a program that uses the
# device library (each key once, never twice), on a private Xvfb under openbox and with no
# window manager; and a device with no way to the desktop (no display, no /dev/uinput), which
# says so and fails the keys instead of dropping them.
find_package(X11 REQUIRED)
add_executable(desktop_keys_client desktop_keys/key_client.c)
target_link_libraries(desktop_keys_client PRIVATE X11::X11 velko_build_flags)
add_executable(desktop_keys_library_program desktop_keys/library_program.cpp)
target_link_libraries(desktop_keys_library_program PRIVATE velko::devicelib velko::winapi
                                                           Qt6::Widgets velko_build_flags)
# A pytest file on the window tests' harness (conftest.py: the Xvfb and the window manager), each
# step named in the output.
foreach(wm openbox none)
  velko_add_test_run(desktop_keys_${wm} e2e
                     COMMAND /usr/bin/python3 -B -m pytest
                             ${CMAKE_CURRENT_SOURCE_DIR}/desktop_keys/test_desktop_keys.py --wm=${wm}
                             --device=$<TARGET_FILE:velkopad-virtual> --ctl=$<TARGET_FILE:velkopad-ctl>
                             --key-client=$<TARGET_FILE:desktop_keys_client>
                             --library-program=$<TARGET_FILE:desktop_keys_library_program>
                     PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE)
endforeach()
# The display misbehaving under a typing device: a client that reads its keys late, an X server
# stopped and killed, a device killed while it holds borrowed key codes.
velko_add_test_run(desktop_keys_display_faults e2e
                   COMMAND /usr/bin/python3 -B -m pytest
                           ${CMAKE_CURRENT_SOURCE_DIR}/desktop_keys/test_display_faults.py --wm=none
                           --device=$<TARGET_FILE:velkopad-virtual> --ctl=$<TARGET_FILE:velkopad-ctl>
                           --key-client=$<TARGET_FILE:desktop_keys_client>
                   PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE)
velko_add_test_run(desktop_keys_no_way e2e
                   COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/desktop_keys/no_way.sh
                           $<TARGET_FILE:velkopad-virtual> $<TARGET_FILE:velkopad-ctl>
                   PROPERTIES TIMEOUT 60)
