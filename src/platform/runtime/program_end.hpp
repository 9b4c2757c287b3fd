#pragma once
// The program's end and the work it must not cut off (kept with the task pool, on whose threads
// such work runs).

namespace platform {

// Work that the program's end must not cut off half way (an update's folder swap) holds a guard
// while it runs; every road out of the program first calls finish_before_program_end, which waits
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
// Waits for every guard held to be released and grants none from now on. Also runs when the
// program returns from main.
void finish_before_program_end();
// Whether a guard is held now.
bool program_end_waits();

}  // namespace platform
