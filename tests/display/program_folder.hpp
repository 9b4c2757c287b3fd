#pragma once
// A program folder for runs of the real program beside the fake backend: a copy of the program
// with the fake backend beside it as the packaged one. For targets that link
// velms_fake_backend_path (it gives VELMS_FAKE_BACKEND).

#include <unistd.h>

#include <filesystem>
#include <string>

#include "display_support.hpp"

namespace velms_display {

struct ProgramFolder {
  std::filesystem::path dir;
  explicit ProgramFolder(const std::string& name)
      : dir(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    remove_tree(dir);
    std::filesystem::create_directories(dir / "velms-backend");
    std::filesystem::copy_file(velms_exe(), dir / "velms");
    std::filesystem::create_symlink(VELMS_FAKE_BACKEND, dir / "velms-backend" / "velms-backend");
  }
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;
  ~ProgramFolder() { remove_tree(dir); }
};

}  // namespace velms_display
