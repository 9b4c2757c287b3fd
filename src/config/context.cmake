# The compiled-in application context: identity, windows, build/packaging/plugin settings,
# package information and the default window icon.
set(VELMS_UPDATER_ENDPOINT_1 "https://github.com/velms-app/velms/releases/latest/download/latest.json"
  CACHE STRING "First self-update manifest address (https)")
set(VELMS_UPDATER_ENDPOINT_2 "https://velms.app/releases/latest.json"
  CACHE STRING "Second self-update manifest address (https)")
# Base64 of the minisign public-key file (comment line + key line). Only the public half lives here.
set(VELMS_UPDATER_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IEIzRjZFNjY1NjA3QjgyM0QKUldROWdudGdaZWIyczlBajdZT2FsSXE0T3RIbFBKRCtNb2thZVdsTGN6VTdaOGZneFYyblFBZ1UK"
  CACHE STRING "Public key that verifies self-update installers")

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/build_settings.hpp.in
  ${CMAKE_BINARY_DIR}/generated/config/build_settings.hpp @ONLY)

add_library(velms_config_context STATIC context.cpp icon.cpp)
target_include_directories(velms_config_context PUBLIC ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(velms_config_context PUBLIC velms_app velms_security_config PRIVATE velms_warnings)
# The icon is drawn by the compiler.
set_source_files_properties(icon.cpp PROPERTIES COMPILE_OPTIONS "-fconstexpr-ops-limit=268435456")

velms_add_tests(config_context_tests
  SOURCES tests/context_test.cpp
  LIBS velms_config_context)
