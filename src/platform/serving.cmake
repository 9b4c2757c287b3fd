# Page serving, the asset protocol, the command pipeline with access control, events, the page
# bridge script and the plugins. No GTK or WebKit here: the web-view adapter calls into this.

find_package(PkgConfig REQUIRED)
pkg_check_modules(VELMS_SERVING_SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(VELMS_SERVING_CURL REQUIRED IMPORTED_TARGET libcurl)

# The page bridge's source, compiled in.
set(VELMS_PAGE_SCRIPT_CPP ${CMAKE_CURRENT_BINARY_DIR}/page_bridge_source.cpp)
add_custom_command(
  OUTPUT ${VELMS_PAGE_SCRIPT_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/page_bridge.js -DOUTPUT=${VELMS_PAGE_SCRIPT_CPP}
          -DNAME=page_bridge_source -P ${CMAKE_CURRENT_SOURCE_DIR}/embed_text.cmake
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/page_bridge.js ${CMAKE_CURRENT_SOURCE_DIR}/embed_text.cmake
  VERBATIM)

set(VELMS_SERVING_SOURCES
  scope.cpp scheme.cpp events.cpp pipeline.cpp page_script.cpp ${VELMS_PAGE_SCRIPT_CPP})
foreach(f plugin_support.cpp plugin_opener.cpp plugin_shell.cpp plugin_process.cpp plugin_dialog.cpp plugin_fs.cpp)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    list(APPEND VELMS_SERVING_SOURCES ${f})
  endif()
endforeach()
add_library(velms_serving STATIC ${VELMS_SERVING_SOURCES})
target_link_libraries(velms_serving PUBLIC velms_platform velms_security_config velms_includes
  PRIVATE velms_warnings)

# The updater: the production library accepts https only; the testing library also has the
# loopback-http switch that its tests use, and is linked by tests only.
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/plugin_updater.cpp)
  foreach(variant velms_updater velms_updater_testing)
    add_library(${variant} STATIC minisign.cpp http_fetch.cpp plugin_updater.cpp)
    target_link_libraries(${variant} PUBLIC velms_serving PkgConfig::VELMS_SERVING_CURL
      PRIVATE PkgConfig::VELMS_SERVING_SODIUM velms_warnings)
  endforeach()
  target_compile_definitions(velms_updater_testing PUBLIC VELMS_UPDATER_TEST_TRANSPORT=1)

  # Everything assembled for the web-view adapter (production updater).
  add_library(velms_serving_app STATIC serving.cpp)
  target_link_libraries(velms_serving_app PUBLIC velms_updater PRIVATE velms_warnings)
endif()

set(VELMS_SERVING_TESTS tests/scope_test.cpp tests/scheme_test.cpp tests/pipeline_test.cpp)
foreach(f tests/plugins_test.cpp)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    list(APPEND VELMS_SERVING_TESTS ${f})
  endif()
endforeach()
velms_add_tests(serving_tests SOURCES ${VELMS_SERVING_TESTS} LIBS velms_serving velms_brotli_pack)
if(TARGET velms_serving_app)
  velms_add_tests(serving_app_tests SOURCES tests/serving_test.cpp LIBS velms_serving_app)
endif()
if(TARGET velms_updater_testing)
  velms_add_tests(updater_tests SOURCES tests/updater_test.cpp
    LIBS velms_updater_testing PkgConfig::VELMS_SERVING_SODIUM)
endif()

# The page bridge's behaviour, in node without a browser.
find_program(VELMS_NODE node)
if(VELMS_NODE)
  add_test(NAME page_bridge_js COMMAND ${VELMS_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/tests/page_bridge_test.mjs)
  set_tests_properties(page_bridge_js PROPERTIES LABELS unit TIMEOUT 60)
endif()
