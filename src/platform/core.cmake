# The application core (builder, event loop, windows, hooks, plugin registry) and the fake
# web-view adapter the core's tests run on. No GTK or WebKit here.
add_library(velms_app STATIC app.cpp context.cpp)
target_link_libraries(velms_app PUBLIC velms_platform PRIVATE velms_warnings)

add_library(velms_fake_adapter STATIC fake_adapter.cpp)
target_link_libraries(velms_fake_adapter PUBLIC velms_app PRIVATE velms_warnings)

velms_add_tests(platform_app_tests
  SOURCES tests/app_test.cpp tests/context_test.cpp
  LIBS velms_app velms_fake_adapter)
