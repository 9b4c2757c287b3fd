# Start-up, the hooks and the executable build/velms.
add_library(velms_shell_app STATIC app.cpp framework.cpp web_storage.cpp)
target_link_libraries(velms_shell_app PUBLIC velms_app velms_config_context velms_serving_app velms_security_config velms_shell_commands
  velms_updates_transport PRIVATE velms_warnings)

# The program's own services behind the hooks: bridge, local model server, local speech server.
add_library(velms_shell_services STATIC program_services.cpp)
target_link_libraries(velms_shell_services PUBLIC velms_shell_app velms_bridge velms_models velms_voice velms_updates
  PRIVATE velms_warnings)

add_executable(velms main.cpp)
target_link_libraries(velms PRIVATE velms_shell_app velms_shell_services velms_gtk_adapter velms_gtk_dialogs velms_command_table velms_bridge
  velms_warnings)
set_target_properties(velms PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# build/velms-development (config/development.hpp), where the development interface is built. It
# takes the test build's update transport and the updater's test HTTP client, so the demo's update
# checks (the start-up one and the update screen's) go to its own loopback service
# (VELMS_TEST_UPDATE_ENDPOINTS) instead of the real update hosts, under one address rule.
if(TARGET velms_development_config)
  add_executable(velms_development main.cpp)
  target_compile_definitions(velms_development PRIVATE VELMS_DEVELOPMENT_PROGRAM)
  target_link_libraries(velms_development PRIVATE velms_updates_transport_testing velms_updater_loopback_client velms_development_config velms_shell_app velms_shell_services velms_gtk_adapter
    velms_gtk_dialogs velms_command_table velms_bridge velms_warnings)
  set_target_properties(velms_development PROPERTIES OUTPUT_NAME velms-development RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

  # Its start-up update check and its update screen's check take the same addresses.
  velms_add_tests(shell_development_update_rule_tests
    SOURCES tests/update_rule_test.cpp
    LIBS velms_updates_transport_testing velms_updater_loopback_client velms_development_config velms_shell_app velms_updates
         velms_loopback_http)
  target_compile_definitions(shell_development_update_rule_tests PRIVATE VELMS_DEVELOPMENT_PROGRAM)
endif()

# The program's own start-up update check and its update screen's check take the same addresses.
velms_add_tests(shell_update_rule_tests
  SOURCES tests/update_rule_test.cpp
  LIBS velms_shell_app velms_updates velms_loopback_http)

velms_add_tests(shell_app_tests
  SOURCES tests/app_test.cpp tests/web_storage_test.cpp
  LIBS velms_shell_app velms_fake_adapter)

# A restart through the process plugin against the fake backend.
velms_add_tests(shell_restart_tests
  SOURCES tests/restart_test.cpp
  LIBS velms_shell_app velms_bridge velms_bridge_test_support)

# The program's own services over a recording launcher.
velms_add_tests(shell_services_tests
  SOURCES tests/program_services_test.cpp
  LIBS velms_shell_services velms_bridge_test_support)
