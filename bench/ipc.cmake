# The native half of page calls and events (run by hand: build/bench/ipc_bench).
if(TARGET velms_serving)
  add_executable(ipc_bench ipc_bench.cpp)
  target_link_libraries(ipc_bench PRIVATE velms_serving velms_warnings)
endif()
