# The virtual VELKOPAD under connection churn and at its descriptor limit.
add_executable(device_bench device/DeviceBench.cpp)
target_link_libraries(device_bench PRIVATE bench_support)
target_compile_definitions(device_bench PRIVATE VELKOPAD_PROGRAM="$<TARGET_FILE:velkopad-virtual>")
add_dependencies(device_bench velkopad-virtual)
