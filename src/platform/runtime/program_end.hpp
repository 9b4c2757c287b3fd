#pragma once
// The program's end and the work it must not cut off: the one moment it begins, the hooks that
// run then, the guards of the steps it waits for, and the process's last step. The order of the
// end (refusing new work, waiting for what runs, stopping the backend once) is the backend
// owner's (bridge::BackendLife::end_program), the one road out of the program.

#include <functional>

namespace platform {

// The moment the program's end begins (a confirmed close, force_exit, an ending signal): from then
// on no ProgramEndGuard is granted, and whatever keeps its own list of work the end waits for
// (the backend calls never sent twice) refuses new entries. One moment for the whole process:
// it cannot be undone.
//
// Marks the end as begun and runs each hook given to on_program_end, once, on this thread, in
// the order they were given. False when the end had begun already (nothing runs again).
bool begin_program_end();
bool program_end_begun();
// Runs `hook` when the end begins; at once, on this thread, when it has begun already. A hook
// must return quickly (it may run on the main thread or a signal's thread) and must not call
// begin_program_end or on_program_end.
void on_program_end(std::function<void()> hook);

// Work that the program's end must not cut off half way (an update's folder swap) holds a guard
// while it runs; the road out of the program first calls finish_before_program_end, which waits
// until no guard is held. Once the end has begun no guard is granted any more, so such work is
// not started.
class ProgramEndGuard {
 public:
  ProgramEndGuard();
  ~ProgramEndGuard();
  ProgramEndGuard(const ProgramEndGuard&) = delete;
  ProgramEndGuard& operator=(const ProgramEndGuard&) = delete;
  // False when the program's end had begun: the work must not start.
  bool held() const { return held_; }

 private:
  bool held_ = false;
};
// Begins the end (begin_program_end) and waits for every guard held to be released. Also runs
// when the program returns from main.
void finish_before_program_end();
// Whether a guard is held now.
bool program_end_waits();

// The process's last step: flushes the standard streams and ends the process with `code`, or,
// when `signal` is not 0, by that signal's default action (as if it had not been caught), so the
// parent sees the signal. Runs no exit handler.
[[noreturn]] void end_process(int code, int signal = 0);

}  // namespace platform
