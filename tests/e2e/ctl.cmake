# velkopad-ctl and the key map file against a real virtual VELKOPAD, started hidden with no
# display at all, on a private socket.
velko_add_test(velkopad_ctl e2e APP core SOURCES ctl/VelkoPadCtlTest.cpp
               LIBS velko::virtualpad_ctl Qt6::Core)
target_compile_definitions(velkopad_ctl_test PRIVATE
  VELKOPAD_PROGRAM="$<TARGET_FILE:velkopad-virtual>" VELKOPAD_CTL="$<TARGET_FILE:velkopad-ctl>")
add_dependencies(velkopad_ctl_test velkopad-virtual velkopad-ctl)

# The device as a test instrument: events, waits, reset, snapshot and JSON, against a real
# hidden device.
velko_add_test(velkopad_instrument e2e APP core SOURCES ctl/InstrumentTest.cpp
               LIBS velko::protocol Qt6::Gui)
target_compile_definitions(velkopad_instrument_test PRIVATE
  VELKOPAD_PROGRAM="$<TARGET_FILE:velkopad-virtual>" VELKOPAD_CTL="$<TARGET_FILE:velkopad-ctl>")
add_dependencies(velkopad_instrument_test velkopad-virtual velkopad-ctl)

# velkopad-ctl run: a table of scripts (passing, an expect failing at its line, syntax errors at
# their line and column, a refused step, a device that goes away), and its JUnit and TAP
# reports parsed (checked by xmllint whatever the script holds; masked, with their script's
# mode, stable names, written when a signal ends the run); the artifacts a run keeps (always,
# or only on failure); record and snapshot's files.
velko_add_test(velkopad_script e2e APP core SOURCES ctl/ScriptTest.cpp LIBS Qt6::Core)
target_compile_definitions(velkopad_script_test PRIVATE
  VELKOPAD_PROGRAM="$<TARGET_FILE:velkopad-virtual>" VELKOPAD_CTL="$<TARGET_FILE:velkopad-ctl>")
add_dependencies(velkopad_script_test velkopad-virtual velkopad-ctl)

# velkopad-ctl record and replay: a session done on the panel (offscreen) with a program using
# the device library, played against a fresh device and the same program; recordings cut,
# edited, with a masked card or with a step record never writes refused.
add_executable(velkopad_session_program ctl/SessionProgram.cpp)
target_link_libraries(velkopad_session_program PRIVATE velko::devicelib velko_build_flags)
velko_add_test(velkopad_record e2e APP widgets SOURCES ctl/RecordReplayTest.cpp
               LIBS velko::virtualpad_panel Qt6::Test)
target_compile_definitions(velkopad_record_test PRIVATE
  VELKOPAD_PROGRAM="$<TARGET_FILE:velkopad-virtual>" VELKOPAD_CTL="$<TARGET_FILE:velkopad-ctl>"
  SESSION_PROGRAM="$<TARGET_FILE:velkopad_session_program>")
add_dependencies(velkopad_record_test velkopad-virtual velkopad-ctl velkopad_session_program)
