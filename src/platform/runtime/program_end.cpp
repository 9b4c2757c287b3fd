#include "platform/runtime/program_end.hpp"

#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/core/log.hpp"

namespace platform {

namespace {

struct EndGuards {
  std::mutex m;
  std::condition_variable released;
  std::size_t held = 0;
  bool ending = false;
  // The hooks of the end's beginning; they run outside the lock, by the one caller that began it,
  // and a caller that comes while they run waits for them (the end has begun once they ran).
  std::vector<std::function<void()>> hooks;
  bool hooks_ran = false;
};
EndGuards& end_guards() {
  // Never destroyed: the wait may run from an exit handler, after static objects are gone.
  static EndGuards* g = [] {
    auto* guards = new EndGuards();
    std::atexit(finish_before_program_end);
    return guards;
  }();
  return *g;
}

}  // namespace

ProgramEndGuard::ProgramEndGuard() {
  EndGuards& g = end_guards();
  std::lock_guard lock(g.m);
  if (g.ending) return;
  ++g.held;
  held_ = true;
}

ProgramEndGuard::~ProgramEndGuard() {
  if (!held_) return;
  EndGuards& g = end_guards();
  std::lock_guard lock(g.m);
  --g.held;
  g.released.notify_all();
}

bool begin_program_end() {
  EndGuards& g = end_guards();
  std::vector<std::function<void()>> hooks;
  {
    std::unique_lock lock(g.m);
    if (g.ending) {
      g.released.wait(lock, [&] { return g.hooks_ran; });
      return false;
    }
    g.ending = true;
    hooks.swap(g.hooks);
  }
  for (auto& hook : hooks) {
    try {
      if (hook) hook();
    } catch (const std::exception& e) {
      log::linef("[SHELL] A hook of the program's end failed: {}", e.what());
    }
  }
  {
    std::lock_guard lock(g.m);
    g.hooks_ran = true;
  }
  g.released.notify_all();
  return true;
}

bool program_end_begun() {
  EndGuards& g = end_guards();
  std::lock_guard lock(g.m);
  return g.ending;
}

void on_program_end(std::function<void()> hook) {
  EndGuards& g = end_guards();
  {
    std::unique_lock lock(g.m);
    if (!g.ending) {
      g.hooks.push_back(std::move(hook));
      return;
    }
    g.released.wait(lock, [&] { return g.hooks_ran; });
  }
  if (hook) hook();
}

void finish_before_program_end() {
  (void)begin_program_end();
  EndGuards& g = end_guards();
  std::unique_lock lock(g.m);
  if (g.held > 0) log::line("[SHELL] Waiting for the update's current step before ending");
  g.released.wait(lock, [&] { return g.held == 0; });
}

bool program_end_waits() {
  EndGuards& g = end_guards();
  std::lock_guard lock(g.m);
  return g.held > 0;
}

void end_process(int code, int signal) {
  std::fflush(stdout);
  std::fflush(stderr);
  if (signal > 0) {
    // Ended by the signal as its default action does, so the parent sees the signal; children
    // still running get theirs through their parent-death signal.
    ::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    (void)::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    (void)::raise(signal);
    std::_Exit(128 + signal);
  }
  std::_Exit(code);
}

}  // namespace platform
