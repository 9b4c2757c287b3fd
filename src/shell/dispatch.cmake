# The command dispatcher, its table of commands, the command guards and the shell's own commands.
add_library(velms_dispatch_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/dispatch/params.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dispatch/guards.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dispatch/dispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dispatch/command_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dispatch/backend_call.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands/shell_commands.cpp)
target_link_libraries(velms_dispatch_core
  PUBLIC velms_platform velms_runtime velms_bridge velms_model velms_relationships velms_agents_records velms_voice_records velms_models_records velms_wallet_records velms_includes nlohmann_json::nlohmann_json fmt::fmt Threads::Threads
  PRIVATE velms_warnings)

# The full table: the core with every subsystem's handlers installed.
add_library(velms_dispatch STATIC ${CMAKE_CURRENT_LIST_DIR}/dispatch/invoke_handler.cpp)
target_link_libraries(velms_dispatch PUBLIC velms_dispatch_core velms_conversations velms_memory velms_agents velms_accounts velms_voice PRIVATE velms_warnings)

velms_add_tests(shell_dispatch_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/params_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/guards_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/dispatcher_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/command_table_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/shell_commands_test.cpp
  LIBS velms_dispatch)

# Backend calls from a command's row, against the fake backend.
velms_add_tests(shell_backend_call_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/backend_call_test.cpp
  LIBS velms_dispatch velms_bridge_test_support)
