# Security policy, embedded web-interface files, access tables and the updater's settings.

find_package(PkgConfig REQUIRED)
pkg_check_modules(VELMS_BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(VELMS_SODIUM REQUIRED IMPORTED_TARGET libsodium)

# The interface folder that is compiled in: VELMS_UI_DIST when set; otherwise the built interface
# (ui/dist) when there is one, else a small placeholder so that the program still builds and
# starts. With VELMS_BUILD_UI the build runs the interface's production build first.
option(VELMS_BUILD_UI "Run the interface's production build (npm run build in ui/) before packing it" OFF)
set(VELMS_UI_DIST "" CACHE PATH "Built web-interface folder to embed (empty: ui/dist or the placeholder)")
file(GLOB VELMS_UI_DIST_PRESENT CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/dist/index.html)
set(VELMS_UI_BUILD_STAMP "")
if(VELMS_UI_DIST)
  set(VELMS_UI_FOLDER ${VELMS_UI_DIST})
elseif(VELMS_BUILD_UI AND EXISTS ${CMAKE_SOURCE_DIR}/ui/package.json)
  find_program(VELMS_NPM npm REQUIRED)
  set(VELMS_UI_FOLDER ${CMAKE_SOURCE_DIR}/ui/dist)
  file(GLOB_RECURSE VELMS_UI_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/ui/src/* ${CMAKE_SOURCE_DIR}/ui/public/* ${CMAKE_SOURCE_DIR}/ui/*.html
    ${CMAKE_SOURCE_DIR}/ui/*.json ${CMAKE_SOURCE_DIR}/ui/*.ts)
  set(VELMS_UI_BUILD_STAMP ${CMAKE_CURRENT_BINARY_DIR}/ui_build.stamp)
  add_custom_command(
    OUTPUT ${VELMS_UI_BUILD_STAMP}
    COMMAND ${VELMS_NPM} run build
    COMMAND ${CMAKE_COMMAND} -E touch ${VELMS_UI_BUILD_STAMP}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui
    DEPENDS ${VELMS_UI_SOURCES}
    COMMENT "Building the web interface"
    VERBATIM)
elseif(VELMS_UI_DIST_PRESENT)
  set(VELMS_UI_FOLDER ${CMAKE_SOURCE_DIR}/ui/dist)
else()
  set(VELMS_UI_FOLDER ${CMAKE_CURRENT_SOURCE_DIR}/placeholder_ui)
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
file(GLOB_RECURSE VELMS_UI_FILES CONFIGURE_DEPENDS ${VELMS_UI_FOLDER}/*)
set(VELMS_EMBEDDED_CPP ${CMAKE_CURRENT_BINARY_DIR}/embedded_files.cpp)
add_custom_command(
  OUTPUT ${VELMS_EMBEDDED_CPP}
  COMMAND velms_embed_gen ${VELMS_UI_FOLDER} ${VELMS_EMBEDDED_CPP} ${VELMS_PAGE_SCRIPTS}
  DEPENDS velms_embed_gen ${VELMS_UI_FILES} ${VELMS_PAGE_SCRIPTS} ${VELMS_UI_BUILD_STAMP}
  COMMENT "Packing the web interface from ${VELMS_UI_FOLDER}"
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

velms_add_tests(config_embed_gen_tests SOURCES tests/embed_gen_test.cpp LIBS PkgConfig::VELMS_SODIUM)
target_compile_definitions(config_embed_gen_tests PRIVATE VELMS_EMBED_GEN="$<TARGET_FILE:velms_embed_gen>")
add_dependencies(config_embed_gen_tests velms_embed_gen)
