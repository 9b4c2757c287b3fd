# The native half of page calls and events (run by hand: build/bench/ipc_bench).
if(TARGET velms_serving)
  add_executable(ipc_bench ipc_bench.cpp)
  target_link_libraries(ipc_bench PRIVATE velms_serving velms_warnings)
endif()

# The real web-view half (run under a display: xvfb-run -a build/bench/webview_ipc_bench).
if(TARGET velms_shell_app AND TARGET velms_gtk_adapter)
  pkg_check_modules(VELMS_BENCH_BROTLI REQUIRED IMPORTED_TARGET libbrotlienc)
  add_executable(webview_ipc_bench webview_ipc_bench.cpp)
  target_link_libraries(webview_ipc_bench PRIVATE velms_shell_app velms_gtk_adapter PkgConfig::VELMS_BENCH_BROTLI
    velms_warnings)
endif()
