# The interface's command module (ui/src/shell/generated/commands.ts) and the records' shapes
# (readers.ts), written from the command table and the reply records. Both are committed; the test
# below fails when one is out of date.
add_library(velms_typegen STATIC ${CMAKE_CURRENT_LIST_DIR}/typegen/ts_commands.cpp)
target_link_libraries(velms_typegen PUBLIC velms_command_table velms_model PRIVATE velms_warnings)

add_executable(velms_ts_gen ${CMAKE_CURRENT_LIST_DIR}/typegen/main.cpp)
target_link_libraries(velms_ts_gen PRIVATE velms_typegen velms_warnings)

set(VELMS_UI_COMMANDS_TS ${PROJECT_SOURCE_DIR}/ui/src/shell/generated/commands.ts)
set(VELMS_UI_READERS_TS ${PROJECT_SOURCE_DIR}/ui/src/shell/generated/readers.ts)
add_custom_target(ui_commands_ts
  COMMAND velms_ts_gen ${VELMS_UI_COMMANDS_TS} ${VELMS_UI_READERS_TS}
  COMMENT "Writing ui/src/shell/generated/commands.ts and readers.ts")

add_test(NAME ui_commands_ts_current COMMAND velms_ts_gen --check ${VELMS_UI_COMMANDS_TS} ${VELMS_UI_READERS_TS})
set_tests_properties(ui_commands_ts_current PROPERTIES LABELS unit)

velms_add_tests(shell_typegen_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/typegen_test.cpp
  LIBS velms_typegen)
target_compile_definitions(shell_typegen_tests PRIVATE VELMS_UI_COMMANDS_TS="${VELMS_UI_COMMANDS_TS}")
