# The native half of page calls and events (run by hand: build/bench/ipc_bench).
add_executable(ipc_bench ipc_bench.cpp)
target_link_libraries(ipc_bench PRIVATE velms_security_config velms_warnings)

# The real web-view half (run under a display: xvfb-run -a build/bench/webview_ipc_bench).
add_executable(webview_ipc_bench webview_ipc_bench.cpp)
target_link_libraries(webview_ipc_bench PRIVATE velms_page_run velms_warnings)

# The shell against bare floors in the real web view (xvfb-run -a build/bench/floors_bench [repeats]).
add_executable(floors_bench floors_bench.cpp)
# The floor's main loop watches the backend's pipe itself (GLib's fd source).
pkg_check_modules(VELMS_BENCH_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
target_link_libraries(floors_bench PRIVATE velms_page_run velms_bridge velms_fake_backend_path PkgConfig::VELMS_BENCH_GLIB velms_warnings)
add_dependencies(floors_bench velms_fake_backend)

# The shell's own part of a page command, pipeline and dispatcher, no web view (build/bench/dispatch_bench).
add_executable(dispatch_bench dispatch_bench.cpp)
target_link_libraries(dispatch_bench PRIVATE velms_command_table velms_security_config velms_warnings)

# Peak memory of a page's binary file read (build/bench/file_read_bench [MiB]).
add_executable(file_read_bench file_read_bench.cpp)
target_link_libraries(file_read_bench PRIVATE velms_security_config velms_plugins velms_warnings)

# A window's backend command during a flood of events: idle, flooded, and with another window held
# (run under a display: xvfb-run -a build/bench/pace_bench [flood ms]).
add_executable(pace_bench pace_bench.cpp)
target_link_libraries(pace_bench PRIVATE velms_page_run velms_bridge velms_fake_backend_path velms_warnings)
add_dependencies(pace_bench velms_fake_backend)

# Events into a real page: burst and one-by-one rates, a backend flood's memory and the flooded
# page's own command (run under a display: xvfb-run -a build/bench/event_rate_bench [rounds] [flood ms]).
add_executable(event_rate_bench event_rate_bench.cpp)
target_link_libraries(event_rate_bench PRIVATE velms_page_run velms_bridge velms_fake_backend_path velms_warnings)
add_dependencies(event_rate_bench velms_fake_backend)
