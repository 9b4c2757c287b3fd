# The GTK3 + WebKitGTK 4.1 adapter: the only target whose sources include GTK or WebKit headers.
pkg_check_modules(VELMS_WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)

add_library(velms_gtk_adapter STATIC gtk_adapter.cpp)
target_link_libraries(velms_gtk_adapter PUBLIC velms_app PRIVATE PkgConfig::VELMS_WEBKIT velms_warnings)

# Native dialogs behind the dialog plugin's backend seam.
add_library(velms_gtk_dialogs STATIC gtk_dialogs.cpp)
target_link_libraries(velms_gtk_dialogs PUBLIC velms_serving PRIVATE PkgConfig::VELMS_WEBKIT velms_warnings)
