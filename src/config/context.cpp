/*
 * Assembles the whole application context from constants in the program. build_context fills the
 * configuration first, then takes the package name and version from it, and adds the access table,
 * the icon and, if given, the embedded interface files. Texts that need parsing go through must,
 * which ends the process on failure, so a caller has no error to handle.
 */
#include "config/context.hpp"

#include <cstdlib>

#include "config/build_settings.hpp"
#include "config/updater_settings.hpp"
#include "config/icon.hpp"

namespace config {
namespace {

// The compiled-in texts always parse; a failure here is a fault of the build itself.
template <class T>
T must(platform::Result<T> r) {
  if (!r.ok()) std::abort();
  return std::move(r).value();
}

}  // namespace

std::vector<platform::WindowSettings> window_definitions() {
  platform::WindowSettings splash;
  splash.label = "splashscreen";
  splash.url = "/splashscreen.html";
  splash.title = "Velms";
  splash.width = 700;
  splash.height = 520;
  splash.center = true;
  splash.resizable = false;
  splash.maximized = false;
  splash.visible = true;
  splash.decorations = false;
  splash.always_on_top = true;
  splash.skip_taskbar = true;
  splash.background_color = "#000000";  // the splash page's own, from the window's first frame

  platform::WindowSettings main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Velms";
  main.width = 1400;
  main.height = 900;
  main.center = false;
  main.resizable = true;
  main.maximized = true;
  main.visible = false;  // shown by the splash switch
  main.decorations = true;
  main.always_on_top = false;
  main.skip_taskbar = false;
  main.background_color = "#0a0e17";  // the interface's page background (bg-primary)

  // The order is relied on: the splash window is entry 0 and main is entry 1, and the context
  // tests index them that way.
  return {splash, main};
}

platform::Context build_context(const platform::EmbeddedTables* tables) {
  platform::Context ctx;
  platform::Config& c = ctx.config;

  c.product_name = kProductName;
  c.version = kVersion;
  c.identifier = kIdentifier;

  c.windows = window_definitions();

  // Holds a copy of the policy behind a pointer to const, so run_development_context replaces the
  // whole record instead of editing it.
  c.security = std::make_shared<const platform::SecurityConfig>(platform::SecurityConfig{security_policy()});

  c.build.frontend_dist = "../dist";
  c.build.dev_url = must(platform::parse_url("http://localhost:1420/"));
  c.build.remove_unused_commands = false;

  c.bundle.active = true;
  c.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  c.bundle.external_bin = {"binaries/velms-backend"};
  c.bundle.webview_install_mode = "downloadBootstrapper";
  c.bundle.webview_install_silent = true;
  c.bundle.use_local_tools_dir = false;

  c.plugins["updater"] = config::updater_plugin_settings();

  ctx.package.name = c.product_name;
  // Reads c.version, so it must come after that field is set; 0.9.5 becomes the numbers 0, 9 and
  // 5.
  ctx.package.version = must(platform::parse_semver(c.version));
  ctx.package.authors = "you";
  ctx.package.description = "A Velms App";
  ctx.package.crate_name = "velms-gui";

  ctx.access = std::make_shared<const platform::AccessControl>(platform::AccessControl{access_table()});

  // The icon borrows the pixel array, which is constant for the program's life, so nothing has to
  // free it.
  ctx.default_window_icon = platform::Icon{default_icon_rgba(), kIconSize, kIconSize};
  ctx.app_icon = std::nullopt;
  ctx.pattern = platform::AppPattern::Direct;
  // tables may be null and is dereferenced only behind this check.
  if (tables) ctx.assets = std::make_shared<const platform::EmbeddedConfig>(*tables);
  ctx.plugin_global_api_script = std::nullopt;
  return ctx;
}

platform::Context run_build_context(const platform::EmbeddedTables* tables) { return build_context(tables); }

}  // namespace config
