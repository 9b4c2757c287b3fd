# The development program, velms-development (config/development.hpp): built beside the program
# whenever the interface is built here (ui/node_modules and npm present), from the same sources in
# Vite's development mode into <build>/ui-development, after the production build so that the two
# do not run at once. The program itself embeds none of it.
if(VELMS_UI_BUILD_STAMP)
  find_program(VELMS_NODE node)
endif()
if(VELMS_UI_BUILD_STAMP AND VELMS_NODE AND EXISTS ${VELMS_UI_ROOT}/node_modules/vite/bin/vite.js)
  set(VELMS_DEVELOPMENT_UI ${CMAKE_BINARY_DIR}/ui-development)
  set(VELMS_DEVELOPMENT_UI_STAMP ${CMAKE_CURRENT_BINARY_DIR}/ui_development.stamp)
  add_custom_command(
    OUTPUT ${VELMS_DEVELOPMENT_UI_STAMP}
    COMMAND ${VELMS_NODE} node_modules/vite/bin/vite.js build --mode development --outDir ${VELMS_DEVELOPMENT_UI}
    COMMAND ${CMAKE_COMMAND} -E touch ${VELMS_DEVELOPMENT_UI_STAMP}
    WORKING_DIRECTORY ${VELMS_UI_ROOT}
    DEPENDS ${VELMS_UI_SOURCES} ${VELMS_UI_BUILD_STAMP}
    COMMENT "Building the development interface (vite build --mode development)"
    VERBATIM)
  set(VELMS_DEVELOPMENT_CPP ${CMAKE_CURRENT_BINARY_DIR}/development_files.cpp)
  add_custom_command(
    OUTPUT ${VELMS_DEVELOPMENT_CPP}
    COMMAND velms_embed_gen ${VELMS_DEVELOPMENT_UI} ${VELMS_DEVELOPMENT_CPP} --namespace development_files ${VELMS_PAGE_SCRIPTS}
    DEPENDS velms_embed_gen ${VELMS_PAGE_SCRIPTS} ${VELMS_DEVELOPMENT_UI_STAMP}
    COMMENT "Packing the development interface from ${VELMS_DEVELOPMENT_UI}"
    VERBATIM)

  add_library(velms_development_config STATIC development.cpp ${VELMS_DEVELOPMENT_CPP})
  target_link_libraries(velms_development_config
    PUBLIC velms_config_context velms_security_config velms_serving velms_includes
    PRIVATE nlohmann_json::nlohmann_json velms_warnings)

  velms_add_tests(config_development_tests
    SOURCES tests/development_test.cpp
    LIBS velms_development_config)
  message(STATUS "Development program: velms-development with the interface of ${VELMS_DEVELOPMENT_UI}")
endif()
