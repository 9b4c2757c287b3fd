# This program's security policy, its embedded web-interface files, its access table and its
# updater settings (the mechanisms are the platform's serving layer).

# The interface folder that is compiled in:
# - VELMS_UI_DIST when set (a folder built elsewhere);
# - otherwise the interface's production build: when ui/node_modules exists and npm is found, the
#   build runs `npm run bundle` (Vite's production build) in ui/, again only when a source of the
#   interface changed, and packs ui/dist; the interface's type check runs with its tests
#   (`npm test`, which scripts/test runs), not again here;
# - without npm or ui/node_modules: an existing ui/dist, else a small placeholder page so that the
#   program still builds and starts (scripts/run and scripts/test install the packages first).
# The interface of the development program (development.cmake) is built beside it.
option(VELMS_BUILD_UI "Run the interface's production build (npm run bundle in ui/) before packing it" ON)
set(VELMS_UI_DIST "" CACHE PATH "Built web-interface folder to embed (empty: build ui/ or use the placeholder)")
set(VELMS_UI_ROOT ${CMAKE_SOURCE_DIR}/ui)
find_program(VELMS_NPM npm)
set(VELMS_UI_BUILD_STAMP "")
if(VELMS_UI_DIST)
  set(VELMS_UI_FOLDER ${VELMS_UI_DIST})
  message(STATUS "Web interface: embedding ${VELMS_UI_DIST}")
elseif(VELMS_BUILD_UI AND EXISTS ${VELMS_UI_ROOT}/package.json AND EXISTS ${VELMS_UI_ROOT}/node_modules AND VELMS_NPM)
  set(VELMS_UI_FOLDER ${VELMS_UI_ROOT}/dist)
  file(GLOB_RECURSE VELMS_UI_SOURCES CONFIGURE_DEPENDS
    ${VELMS_UI_ROOT}/src/* ${VELMS_UI_ROOT}/public/* ${VELMS_UI_ROOT}/styles/* ${VELMS_UI_ROOT}/scripts/*)
  # The pages and settings beside them, not the files below: node_modules holds thousands, and the
  # tests write there (Vitest's results), which would configure the build again and repack.
  file(GLOB VELMS_UI_TOP_SOURCES CONFIGURE_DEPENDS
    ${VELMS_UI_ROOT}/*.html ${VELMS_UI_ROOT}/*.json ${VELMS_UI_ROOT}/*.ts)
  list(APPEND VELMS_UI_SOURCES ${VELMS_UI_TOP_SOURCES})
  # Tests beside the sources do not change the built interface.
  list(FILTER VELMS_UI_SOURCES EXCLUDE REGEX "\\.test\\.(ts|tsx)$|/src/test/")
  set(VELMS_UI_BUILD_STAMP ${CMAKE_CURRENT_BINARY_DIR}/ui_build.stamp)
  add_custom_command(
    OUTPUT ${VELMS_UI_BUILD_STAMP}
    COMMAND ${VELMS_NPM} run --silent bundle
    COMMAND ${CMAKE_COMMAND} -E touch ${VELMS_UI_BUILD_STAMP}
    WORKING_DIRECTORY ${VELMS_UI_ROOT}
    DEPENDS ${VELMS_UI_SOURCES}
    COMMENT "Building the web interface (npm run bundle)"
    VERBATIM)
  message(STATUS "Web interface: the build runs `npm run bundle` in ${VELMS_UI_ROOT} and embeds ${VELMS_UI_FOLDER}")
elseif(EXISTS ${VELMS_UI_ROOT}/dist/index.html)
  set(VELMS_UI_FOLDER ${VELMS_UI_ROOT}/dist)
  message(WARNING "Web interface: npm or ui/node_modules is missing; embedding the existing ui/dist as it is "
    "(run `npm ci` in ui/ and configure again to build it)")
else()
  set(VELMS_UI_FOLDER ${CMAKE_CURRENT_SOURCE_DIR}/placeholder_ui)
  message(WARNING "Web interface: npm or ui/node_modules is missing; embedding a PLACEHOLDER page instead of "
    "the interface (run `npm ci` in ui/ and configure again)")
endif()

# Scripts the shell places in every page; their hashes enter every page's script-src.
set(VELMS_PAGE_SCRIPTS ${VELMS_PAGE_BRIDGE_JS})
if(VELMS_UI_BUILD_STAMP)
  set(VELMS_UI_FILES "")  # the build's stamp stands for its output files
else()
  file(GLOB_RECURSE VELMS_UI_FILES CONFIGURE_DEPENDS ${VELMS_UI_FOLDER}/*)
endif()
set(VELMS_EMBEDDED_CPP ${CMAKE_CURRENT_BINARY_DIR}/embedded_files.cpp)
add_custom_command(
  OUTPUT ${VELMS_EMBEDDED_CPP}
  COMMAND velms_embed_gen ${VELMS_UI_FOLDER} ${VELMS_EMBEDDED_CPP} ${VELMS_PAGE_SCRIPTS}
  DEPENDS velms_embed_gen ${VELMS_UI_FILES} ${VELMS_PAGE_SCRIPTS} ${VELMS_UI_BUILD_STAMP}
  COMMENT "Packing the web interface from ${VELMS_UI_FOLDER}"
  VERBATIM)

add_library(velms_security_config STATIC
  security.cpp embedded.cpp access.cpp updater_settings.cpp ${VELMS_EMBEDDED_CPP})
target_link_libraries(velms_security_config
  PUBLIC velms_serving velms_plugins velms_includes nlohmann_json::nlohmann_json fmt::fmt
  PRIVATE velms_warnings)
# The updater's endpoints and key are build settings (context.cmake generates the header).
target_include_directories(velms_security_config PUBLIC ${CMAKE_BINARY_DIR}/generated)

velms_add_tests(config_security_tests
  SOURCES tests/security_test.cpp tests/embedded_test.cpp tests/access_test.cpp
  LIBS velms_security_config velms_brotli_pack)

# The platform's serving layer and plugins run over this program's own tables.
velms_add_tests(config_serving_tests
  SOURCES tests/serving/scope_test.cpp tests/serving/scheme_test.cpp tests/serving/pipeline_test.cpp
          tests/serving/plugins_test.cpp
  LIBS velms_security_config velms_plugins velms_brotli_pack PkgConfig::VELMS_CONFIG_SODIUM)
velms_add_tests(config_serving_app_tests
  SOURCES tests/serving/serving_test.cpp
  LIBS velms_security_config velms_serving_app)
velms_add_tests(config_updater_tests
  SOURCES tests/serving/updater_test.cpp
  LIBS velms_security_config velms_updater_testing PkgConfig::VELMS_CONFIG_SODIUM velms_loopback_http)
