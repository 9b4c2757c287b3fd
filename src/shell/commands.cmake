# The shell's own commands and the bridge's: their rows and handlers.
add_library(velms_shell_commands STATIC
  ${CMAKE_CURRENT_LIST_DIR}/commands/shell_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands/rows.cpp)
target_link_libraries(velms_shell_commands PUBLIC velms_dispatch_core PRIVATE velms_warnings)

# The program's one table: every feature's rows in the table's order, with every handler installed.
add_library(velms_dispatch STATIC ${CMAKE_CURRENT_LIST_DIR}/commands/table.cpp)
target_link_libraries(velms_dispatch
  PUBLIC velms_dispatch_core velms_shell_commands velms_agents velms_conversations velms_memory velms_relationships
    velms_wallet velms_voice velms_models velms_accounts velms_preferences velms_games velms_updates
  PRIVATE velms_warnings)

# What the features' command tests share: the fixture that calls rows through the program's table
# and dispatcher against the fake backend (command_fixture.hpp), the page-call probe and the row
# lookups (call_probe.hpp, table_row.hpp).
add_library(velms_command_testing INTERFACE)
target_include_directories(velms_command_testing INTERFACE ${CMAKE_CURRENT_LIST_DIR}/tests)
target_link_libraries(velms_command_testing INTERFACE velms_dispatch velms_bridge_test_support)

velms_add_tests(shell_dispatch_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/params_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/guards_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/dispatcher_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/command_table_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/shell_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/demo_samples_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/layout_test.cpp
  LIBS velms_dispatch)
target_compile_definitions(shell_dispatch_tests PRIVATE VELMS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# Backend calls from a command's row, against the fake backend.
velms_add_tests(shell_backend_call_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/backend_call_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/async_dispatch_test.cpp
  LIBS velms_dispatch velms_bridge_test_support)
