# The native half of page calls and events (run by hand: build/bench/ipc_bench).
if(TARGET velms_serving)
  add_executable(ipc_bench ipc_bench.cpp)
  target_link_libraries(ipc_bench PRIVATE velms_serving velms_warnings)
endif()

# The real web-view half (run under a display: xvfb-run -a build/bench/webview_ipc_bench).
if(TARGET velms_page_run)
  add_executable(webview_ipc_bench webview_ipc_bench.cpp)
  target_link_libraries(webview_ipc_bench PRIVATE velms_page_run velms_warnings)
endif()
