#include "shell/framework.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "config/access.hpp"
#include "config/embedded.hpp"
#include "config/security.hpp"
#include "config/updater_settings.hpp"
#include "platform/serving/serving_context.hpp"
#include "platform/core/log.hpp"
#include "platform/plugins/plugin_process.hpp"
#include "platform/runtime/timer_queue.hpp"
#include "platform/serving/delivery.hpp"
#include "platform/serving/scheme.hpp"
#include "updates/transport.hpp"

namespace shell {
namespace {

using platform::AppPtr;

// A delivery's "the page has run it", told once (the engine's answer, or the script never handed over).
class OnceRan {
 public:
  explicit OnceRan(platform::ScriptRan ran) : ran_(std::move(ran)) {}
  void operator()(std::optional<double> value = std::nullopt) {
    if (!told_.exchange(true) && ran_) ran_(value);
  }

 private:
  std::atomic<bool> told_{false};
  platform::ScriptRan ran_;
};


platform::SchemeResponse to_scheme_response(platform::ServeResponse r) {
  platform::SchemeResponse out;
  out.status = r.status;
  out.reason = std::string(platform::reason_phrase(r.status));
  out.content_type = r.content_type();
  for (auto& [name, value] : r.headers) {
    if (name.size() == 12 && strncasecmp(name.c_str(), "content-type", 12) == 0) continue;
    out.headers.emplace_back(std::move(name), std::move(value));
  }
  out.body.assign(r.body.begin(), r.body.end());
  out.rest = std::move(r.rest);
  out.rest_length = r.rest_length;
  return out;
}

platform::ServeRequest to_serve_request(const platform::SchemeRequest& r) {
  platform::ServeRequest out;
  out.uri = r.uri;
  out.method = r.method;
  out.headers = r.headers;
  return out;
}

platform::ServingConfig serving_config(const platform::Context& ctx) {
  // What the context leaves out is this program's own compiled-in table.
  platform::ServingConfig c;
  c.assets = ctx.assets ? &ctx.assets->files : &config::embedded_assets();
  c.policy = ctx.config.security ? &ctx.config.security->policy : &config::security_policy();
  c.access = ctx.access ? &ctx.access->table : &config::access_table();
  c.updater = update_check_settings(ctx);
  c.product_name = ctx.config.product_name;
  c.identifier = ctx.config.identifier;
  c.current_version = ctx.config.version;
  c.folders = platform::PathVars::from_environment(ctx.config.identifier);
  return c;
}

}  // namespace

platform::UpdaterSettings update_check_settings(const platform::Context& ctx) {
  platform::UpdaterSettings s = config::updater_settings();
  // The manifest addresses the context names (the development program may name its own).
  if (const auto it = ctx.config.plugins.find("updater"); it != ctx.config.plugins.end()) {
    if (const auto e = it->second.find("endpoints"); e != it->second.end() && e->is_array()) {
      std::vector<std::string> endpoints;
      for (const auto& v : *e) {
        if (v.is_string()) endpoints.push_back(v.get<std::string>());
      }
      if (!endpoints.empty()) s.endpoints = std::move(endpoints);
    }
  }
  // Which addresses it may fetch: the rule of the heavy update's check, so that both checks take
  // the same addresses (https only; a test or development build also plain http to the loopback
  // address, for its local manifest).
  s.loopback_http = updates::update_transport().loopback_http;
  return s;
}

platform::ProcessControl process_control(const FrameworkSeams& seams) {
  return platform::ProcessControl{seams.exit_process, seams.restart};
}

bool PickedPaths::contains(const std::filesystem::path& path) const {
  std::shared_ptr<platform::Serving> serving;
  {
    std::lock_guard lock(mutex_);
    serving = serving_.lock();
  }
  return serving && serving->fs_scope().is_granted(path);
}

void PickedPaths::attach(std::weak_ptr<platform::Serving> serving) {
  std::lock_guard lock(mutex_);
  serving_ = std::move(serving);
}

platform::Status FrameworkHost::ensure(platform::PluginContext& ctx) {
  if (serving_) return {};
  std::weak_ptr<platform::AppHandle> weak = ctx.app();

  platform::ServingSeams s;
  // Scripts for one window run in the order they were handed over: one FIFO onto the main
  // thread, never inline; a window that is gone by then gets nothing.
  s.scripts = [weak](const std::string& label, std::string script) {
    auto app = weak.lock();
    if (!app) return;
    (void)app->run_on_main_thread([weak, label, script = std::move(script)] {
      auto a = weak.lock();
      if (a && a->has_window(label)) (void)a->evaluate_script(label, script);
    });
  };
  // The next delivery to a page waits until the page has run the last one, however long that
  // takes; a page that has not run it within PageDelivery::kStallAfter is told stalled (the
  // pacing rules are the delivery's: platform/serving/delivery.hpp).
  s.lazy_scripts = [weak](const std::string& label, platform::ScriptProducer produce, platform::ScriptRan ran,
                          platform::ScriptStalled stalled) {
    auto app = weak.lock();
    if (!app) return ran(std::nullopt);
    auto once = std::make_shared<OnceRan>(std::move(ran));
    const bool queued =
        app->run_on_main_thread([weak, label, produce = std::move(produce), once, stalled = std::move(stalled)] {
             std::string script = produce();
             auto a = weak.lock();
             if (script.empty() || !a || !a->has_window(label)) return (*once)();
             const auto bound = platform::timers().schedule(
                 std::chrono::steady_clock::now() + platform::PageDelivery::kStallAfter, [stalled] { stalled(); });
             (void)a->evaluate_script_then(label, script, [once, bound](std::optional<double> value) {
               platform::timers().cancel(bound);
               (*once)(value);
             });
           }).ok();
    if (!queued) (*once)();
  };
  s.dialogs = seams_.dialogs;
  s.process = process_control(seams_);
  s.open = seams_.open;
  platform::ServingConfig config = serving_config(ctx.context());
  config.names = ctx.page_names();
  serving_ = std::make_shared<platform::Serving>(std::move(config), std::move(s));
  platform::Serving* serving = serving_.get();
  if (seams_.picked_paths) seams_.picked_paths->attach(serving_);

  // The program's own commands go the core's way (its command handler, "not found" otherwise).
  serving->set_command_handler([weak](platform::Invocation&& call) {
    auto app = weak.lock();
    if (!app) return false;
    call.app = app;
    app->invoke(std::move(call));
    return true;
  });
  serving->set_app(ctx.app());

  auto keep = serving_;
  ctx.register_uri_scheme("app", [keep](const AppPtr&, platform::SchemeRequest req, platform::SchemeResponder r) {
    r.respond(to_scheme_response(keep->handle_app(to_serve_request(req))));
  });
  // Local files can be large or slow: read off the main thread.
  // No exception leaves the serving thread: whatever goes wrong answers 500.
  auto serve = [keep](const platform::SchemeRequest& req, const platform::SchemeResponder& r) {
    try {
      r.respond(to_scheme_response(keep->handle_asset(to_serve_request(req))));
    } catch (const std::exception& e) {
      platform::log::linef("[ASSET] {} failed: {}", req.uri, e.what());
      platform::SchemeResponse failed;
      failed.status = 500;
      failed.reason = std::string(platform::reason_phrase(500));
      failed.content_type = "text/plain; charset=utf-8";
      const std::string_view text = "read error";
      failed.body.assign(text.begin(), text.end());
      r.respond(std::move(failed));
    }
  };
  ctx.register_uri_scheme("asset", [serve](const AppPtr&, platform::SchemeRequest req, platform::SchemeResponder r) {
    try {
      std::thread([serve, req, r] { serve(req, r); }).detach();
    } catch (const std::system_error&) {
      serve(req, r);
    }
  });
  ctx.set_window_script([serving](std::string_view label) { return serving->page_script(label); });
  for (auto& page : serving->script_free_pages()) ctx.add_script_free_page(std::move(page));
  ctx.set_page_message_handler([serving](const AppPtr&, platform::PageMessage m) {
    serving->on_page_message(m.window, m.origin, m.body, std::move(m.reply));
  });
  ctx.set_page_gone_handler([serving](const AppPtr&, std::string_view label) { serving->page_gone(label); });
  ctx.set_event_sink(std::shared_ptr<platform::EventSink>(serving_, &serving->events()));
  // A page that listens to its window's close request decides itself (the exit check).
  ctx.set_close_interceptor([serving](const AppPtr&, std::string_view label) {
    if (!serving->listens(label, "window:close-requested")) return false;
    // Ahead of what waits for the window: a page behind a flood of events asks at once.
    (void)serving->events().emit_to_ahead(label, "window:close-requested", nullptr);
    return true;
  });
  // The web view stays on the program's own origin.
  ctx.add_navigation_handler([serving](const AppPtr&, const platform::NavigationRequest& n) {
    const bool allowed = serving->decide_navigation(n.uri, true) == platform::NavigationVerdict::allow;
    if (!allowed) platform::log::linef("[webview] refused navigation of window {} to {}", n.window, n.uri);
    return allowed ? platform::NavigationDecision::Allow : platform::NavigationDecision::Deny;
  });
  // The microphone (and the list of devices) for the program's own pages only; never the camera
  // or the screen.
  ctx.set_media_handler([](const AppPtr&, const platform::MediaRequest& m) {
    const bool allowed = capture_allowed(m);
    if (!allowed) platform::log::linef("[webview] refused capture devices to window {} at {}", m.window, m.origin);
    return allowed;
  });
  return {};
}

bool capture_allowed(const platform::MediaRequest& m) {
  return platform::is_app_origin(m.origin) && !m.video && (m.audio || m.device_list);
}

namespace {

class FrameworkPlugin final : public platform::Plugin {
 public:
  FrameworkPlugin(std::string name, std::shared_ptr<FrameworkHost> host)
      : name_(std::move(name)), host_(std::move(host)) {}
  std::string name() const override { return name_; }

  platform::Status init(platform::PluginContext& ctx) override {
    if (auto st = host_->ensure(ctx); !st.ok()) return st;
    platform::Serving* serving = host_->serving();
    if (name_ == "dialog" && host_->seams().dialogs) {
      // The page's alert() and confirm() become native dialogs.
      ctx.set_script_dialog_handler(
          [serving](const AppPtr&, const platform::ScriptDialog& d, std::function<void(bool)> done) {
            if (d.kind == platform::ScriptDialog::Kind::Alert) {
              serving->dialogs().page_alert(d.window, d.message, [done] { done(true); });
              return true;
            }
            if (d.kind == platform::ScriptDialog::Kind::Confirm) {
              serving->dialogs().page_confirm(d.window, d.message, done);
              return true;
            }
            return false;
          });
      // Dropped files (and what lies beneath a dropped folder) may be read for this run.
      ctx.set_drop_handler([serving](const AppPtr&, std::string_view, const std::vector<std::string>& paths) {
        for (const auto& p : paths) {
          std::error_code ec;
          serving->dialogs().admit(p, std::filesystem::is_directory(p, ec), true);
        }
      });
    }
    return {};
  }

 private:
  std::string name_;
  std::shared_ptr<FrameworkHost> host_;
};

}  // namespace

std::vector<std::unique_ptr<platform::Plugin>> framework_plugins(FrameworkSeams seams) {
  auto host = std::make_shared<FrameworkHost>(std::move(seams));
  std::vector<std::unique_ptr<platform::Plugin>> plugins;
  for (const char* name : {"opener", "process", "dialog", "fs", "shell", "updater"}) {
    plugins.push_back(std::make_unique<FrameworkPlugin>(name, host));
  }
  return plugins;
}

}  // namespace shell
