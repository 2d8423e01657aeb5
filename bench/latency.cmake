# Latency across the real path: virtual VELKOPAD, socket, device library, windows.
add_executable(latency_bench latency/LatencyBench.cpp)
target_link_libraries(latency_bench PRIVATE windows velkowin velkopad_control)
add_dependencies(latency_bench velkopad-virtual)
