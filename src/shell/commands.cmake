# The shell's own commands and the bridge's: their rows and handlers.
add_library(velms_shell_commands STATIC
  ${CMAKE_CURRENT_LIST_DIR}/commands/shell_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands/storage_keeper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands/rows.cpp)
target_link_libraries(velms_shell_commands PUBLIC velms_dispatch_core PRIVATE velms_warnings)

# The program's one table: every feature's rows in the table's order, with every handler installed.
add_library(velms_command_table STATIC ${CMAKE_CURRENT_LIST_DIR}/commands/table.cpp)
target_link_libraries(velms_command_table
  PUBLIC velms_dispatch_core velms_shell_commands velms_agents velms_conversations velms_memory velms_relationships
    velms_wallet velms_voice velms_models velms_accounts velms_preferences velms_games velms_updates
  PRIVATE velms_warnings)

# What the features' command tests share: the fixture that calls rows through the program's table
# and dispatcher against the fake backend (command_fixture.hpp) and the row lookups (table_row.hpp),
# beside the framework's page-call probe (dispatch/tests/call_probe.hpp).
add_library(velms_command_testing INTERFACE)
target_include_directories(velms_command_testing INTERFACE ${CMAKE_CURRENT_LIST_DIR}/tests)
target_link_libraries(velms_command_testing INTERFACE velms_command_table velms_dispatch_testing velms_bridge_test_support)

# The program's table as composed: its rows, the shell's own commands, the demo's replies against
# it, and the layers' include rules.
velms_add_tests(shell_table_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/command_table_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/shell_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/demo_samples_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/handed_on_replies_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/layout_test.cpp
  LIBS velms_command_testing)
target_compile_definitions(shell_table_tests PRIVATE VELMS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# Every road that runs the backend's script or a module of it, started in shared folders and in
# the user's own tree, over the real interpreter.
velms_add_tests(shell_run_roads_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/run_roads_test.cpp
  LIBS velms_command_testing)
