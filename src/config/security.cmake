# Security policy, embedded web-interface files, access tables and the updater's settings.

find_package(PkgConfig REQUIRED)
pkg_check_modules(VELMS_BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(VELMS_SODIUM REQUIRED IMPORTED_TARGET libsodium)

# The interface folder that is compiled in: the built interface when there is one, otherwise a
# small placeholder so that the program still builds and starts.
if(EXISTS ${CMAKE_SOURCE_DIR}/ui/dist/index.html)
  set(VELMS_UI_DIST_DEFAULT ${CMAKE_SOURCE_DIR}/ui/dist)
else()
  set(VELMS_UI_DIST_DEFAULT ${CMAKE_CURRENT_SOURCE_DIR}/placeholder_ui)
endif()
set(VELMS_UI_DIST "${VELMS_UI_DIST_DEFAULT}" CACHE PATH "Built web-interface folder to embed")
if(NOT EXISTS ${VELMS_UI_DIST}/index.html)
  set(VELMS_UI_DIST ${VELMS_UI_DIST_DEFAULT})
endif()

set(VELMS_UPDATER_ENDPOINTS
  "https://github.com/velms/velms/releases/latest/download/latest.json;https://velms.app/releases/latest.json"
  CACHE STRING "Self-update manifest addresses, tried in this order (';'-separated, https only)")
set(VELMS_UPDATER_PUBKEY "" CACHE STRING "Self-update public key: base64 of the minisign public-key file")

# Host tool that packs the interface folder.
add_executable(velms_embed_gen embed_gen.cpp)
target_link_libraries(velms_embed_gen PRIVATE PkgConfig::VELMS_BROTLI PkgConfig::VELMS_SODIUM velms_warnings)

# Scripts the shell places in every page; their hashes enter every page's script-src.
set(VELMS_PAGE_SCRIPTS ${CMAKE_SOURCE_DIR}/src/platform/page_bridge.js)
file(GLOB_RECURSE VELMS_UI_FILES CONFIGURE_DEPENDS ${VELMS_UI_DIST}/*)
set(VELMS_EMBEDDED_CPP ${CMAKE_CURRENT_BINARY_DIR}/embedded_files.cpp)
add_custom_command(
  OUTPUT ${VELMS_EMBEDDED_CPP}
  COMMAND velms_embed_gen ${VELMS_UI_DIST} ${VELMS_EMBEDDED_CPP} ${VELMS_PAGE_SCRIPTS}
  DEPENDS velms_embed_gen ${VELMS_UI_FILES} ${VELMS_PAGE_SCRIPTS}
  COMMENT "Packing the web interface from ${VELMS_UI_DIST}"
  VERBATIM)

add_library(velms_security_config STATIC
  glob.cpp security.cpp embedded.cpp access.cpp updater_settings.cpp ${VELMS_EMBEDDED_CPP})
target_link_libraries(velms_security_config
  PUBLIC velms_platform velms_includes nlohmann_json::nlohmann_json fmt::fmt
  PRIVATE PkgConfig::VELMS_BROTLI PkgConfig::VELMS_SODIUM velms_warnings)
string(REPLACE ";" " " VELMS_UPDATER_ENDPOINT_TEXT "${VELMS_UPDATER_ENDPOINTS}")
target_compile_definitions(velms_security_config PRIVATE
  "VELMS_UPDATER_ENDPOINTS=\"${VELMS_UPDATER_ENDPOINT_TEXT}\"" "VELMS_UPDATER_PUBKEY=\"${VELMS_UPDATER_PUBKEY}\"")

velms_add_tests(config_security_tests
  SOURCES tests/glob_test.cpp tests/security_test.cpp tests/embedded_test.cpp tests/access_test.cpp
  LIBS velms_security_config PkgConfig::VELMS_BROTLI)
