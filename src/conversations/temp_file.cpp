/*
 * Names and creates the short-lived file that carries an image to the backend. temp_file_path only
 * composes a name; write_new_file claims it on disk and either leaves the whole content there or
 * removes what it created.
 */
#include "conversations/temp_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace conversations {

std::filesystem::path temp_file_path(std::string_view prefix) {
  return temp_file_path(prefix, std::chrono::system_clock::now());
}

std::filesystem::path temp_file_path(std::string_view prefix, std::chrono::system_clock::time_point now) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) folder = "/tmp";
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  // A clock before 1970 gives a negative count, which would turn into a huge number when cast to
  // unsigned.
  const std::uint64_t nanos = since_epoch > 0 ? static_cast<std::uint64_t>(since_epoch) : 0;
  const auto pid = static_cast<std::uint32_t>(::getpid());
  const auto address = reinterpret_cast<std::uintptr_t>(&folder);
  return folder / fmt::format("velms_{}_{}_{:x}_{:x}.tmp", prefix, pid, nanos, address);
}

platform::Status write_new_file(const std::filesystem::path& path, std::string_view content) {
  // O_EXCL makes the existence test and the creation one step. A name already taken fails here,
  // before the clean-up paths below, so they only remove a file this call created.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return platform::make_error(std::error_code(errno, std::system_category()).message());
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The text is taken before close, which may overwrite errno.
      const std::string why = std::error_code(errno, std::system_category()).message();
      ::close(fd);
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
      return platform::make_error(why);
    }
    // write may accept only part: after 4096 of 10000 bytes, the next round sends the remaining
    // 5904.
    done += static_cast<std::size_t>(n);
  }
  // close can still report a failed write, so its error counts as one.
  if (::close(fd) != 0) {
    const std::string why = std::error_code(errno, std::system_category()).message();
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return platform::make_error(why);
  }
  return {};
}

}  // namespace conversations
