# The virtual VELKOPAD as a test instrument: event and wait latency, followers under a steady
# stream, velkopad-ctl as a process.
add_executable(instrument_bench instrument/InstrumentBench.cpp)
target_link_libraries(instrument_bench PRIVATE bench_support)
target_compile_definitions(instrument_bench PRIVATE
  VELKOPAD_PROGRAM="$<TARGET_FILE:velkopad-virtual>" VELKOPAD_CTL="$<TARGET_FILE:velkopad-ctl>")
add_dependencies(instrument_bench velkopad-virtual velkopad-ctl)
