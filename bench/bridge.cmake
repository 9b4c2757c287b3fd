# Round trips through the bridge to the fake backend, beside a raw pipe echo.
add_executable(bridge_bench ${CMAKE_CURRENT_SOURCE_DIR}/bridge_bench.cpp)
target_link_libraries(bridge_bench PRIVATE velms_bridge velms_fake_backend_path velms_warnings)
add_dependencies(bridge_bench velms_fake_backend)
