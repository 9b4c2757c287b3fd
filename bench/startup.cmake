# Start-up benchmark (run by hand on a display): time until the splash is mapped and until
# "main" is shown.
add_executable(velms_startup_bench startup.cpp)
target_link_libraries(velms_startup_bench PRIVATE velms_display_support velms_warnings)
