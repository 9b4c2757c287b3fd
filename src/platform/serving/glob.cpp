/*
 * Walks pattern and text together and backtracks only at stars, where each possible length is
 * tried by recursion, shortest first. Positions that failed are remembered, so none is explored
 * twice; a success needs no record because it returns through every level at once.
 */
#include "platform/serving/glob.hpp"

#include <vector>

namespace platform {
namespace {

// Iterative matcher with memo of failed (pattern, text) positions, so patterns with several
// stars stay linear enough for paths and URLs.
class Matcher {
 public:
  // One row of t.size() + 1 cells per pattern position, both end positions included.
  Matcher(std::string_view p, std::string_view t, GlobMode mode)
      : p_(p), t_(t), mode_(mode), failed_((p.size() + 1) * (t.size() + 1), false) {}

  bool run(std::size_t pi, std::size_t ti) {
    while (true) {
      if (failed_[pi * (t_.size() + 1) + ti]) return false;
      if (pi == p_.size()) {
        if (ti == t_.size()) return true;
        return fail(pi, ti);
      }
      const char c = p_[pi];
      if (c == '*') {
        const bool dbl = pi + 1 < p_.size() && p_[pi + 1] == '*';
        const bool crosses = dbl || mode_ == GlobMode::text;
        const std::size_t next = pi + (dbl ? 2 : 1);
        for (std::size_t k = ti; k <= t_.size(); ++k) {
          if (run(next, k)) return true;
          if (k < t_.size() && !crosses && t_[k] == '/') break;
        }
        return fail(pi, ti);
      }
      if (ti == t_.size()) return fail(pi, ti);
      if (c == '?') {
        if (mode_ == GlobMode::path && t_[ti] == '/') return fail(pi, ti);
        ++pi;
        ++ti;
        continue;
      }
      char lit = c;
      std::size_t width = 1;
      // A backslash at the very end has nothing to escape and matches itself.
      if (c == '\\' && pi + 1 < p_.size()) {
        lit = p_[pi + 1];
        width = 2;
      }
      if (t_[ti] != lit) return fail(pi, ti);
      pi += width;
      ++ti;
    }
  }

 private:
  bool fail(std::size_t pi, std::size_t ti) {
    failed_[pi * (t_.size() + 1) + ti] = true;
    return false;
  }
  std::string_view p_;
  std::string_view t_;
  GlobMode mode_;
  std::vector<bool> failed_;
};

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text, GlobMode mode) {
  return Matcher(pattern, text, mode).run(0, 0);
}

std::string glob_escape(std::string_view literal) {
  std::string out;
  out.reserve(literal.size());
  for (char c : literal) {
    // Brackets mean nothing special to Matcher, and their escaped form matches the plain character
    // too.
    if (c == '*' || c == '?' || c == '\\' || c == '[' || c == ']') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace platform
