# Start-up benchmark (run by hand on a display): start -> splash mapped, first page loaded, main
# shown, sign-in card visible, and the memory at the sign-in screen, beside floors.
add_executable(velms_startup_bench startup.cpp)
target_link_libraries(velms_startup_bench PRIVATE velms_display_support velms_fake_backend_path nlohmann_json::nlohmann_json
  velms_warnings)
pkg_check_modules(VELMS_BENCH_WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
# Its floors: a plain GTK window and a bare WebKit window (started by the bench).
add_executable(velms_startup_floor startup_floor.cpp)
target_link_libraries(velms_startup_floor PRIVATE PkgConfig::VELMS_BENCH_WEBKIT velms_warnings)
target_compile_definitions(velms_startup_bench PRIVATE STARTUP_FLOOR_EXE="$<TARGET_FILE:velms_startup_floor>"
  VELMS_UI_SOURCES="${CMAKE_SOURCE_DIR}/ui")
add_dependencies(velms_startup_bench velms_startup_floor)
