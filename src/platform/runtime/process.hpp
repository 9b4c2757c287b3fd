#pragma once
// Child processes with piped standard streams, behind interfaces that tests can replace.
//
// The POSIX implementation starts every child in a process group of its own (so a kill reaches
// the whole tree), passes it no descriptors beyond 0, 1 and 2, and reaps every child it started:
// a child that is dropped without having been waited for is reaped by a background thread.

#include <chrono>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/result.hpp"

namespace platform::proc {

// The Windows flag that keeps a console window from opening. Carried on every command so the
// commands read the same on every platform; it has no effect here.
inline constexpr std::uint32_t CREATE_NO_WINDOW = 0x08000000;

struct ProcessCommand {
  std::string program;                    // a path, or a name looked up on PATH (search_path)
  std::vector<std::string> args;          // without the program itself
  std::optional<std::filesystem::path> working_dir;
  std::vector<std::pair<std::string, std::string>> env;  // added to (or replacing in) the inherited environment
  std::uint32_t creation_flags = CREATE_NO_WINDOW;
  // The child gets SIGKILL from the kernel when this program ends, however it ends (the backend,
  // one-shot runs), so none outlives it by ignoring SIGTERM. Off for what must outlive the
  // program: detached starts and the relaunch.
  bool ends_with_program = true;
};

enum class Stdio { Pipe, Null, Inherit };

struct StdioSetup {
  Stdio in = Stdio::Pipe;
  Stdio out = Stdio::Pipe;
  Stdio err = Stdio::Pipe;
};

// How a child ended: "exit code: N" or "signal: N".
struct ExitStatus {
  enum class Kind { Exited, Signaled };
  Kind kind = Kind::Exited;
  int value = 0;
  bool success() const { return kind == Kind::Exited && value == 0; }
  std::string text() const;
  bool operator==(const ExitStatus&) const = default;
};

// A source of bytes. read returns the count read (0 only at the end) or an error text.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  virtual platform::Result<std::size_t> read(char* buffer, std::size_t capacity) = 0;
  // The descriptor read, for a loop that waits until it is readable; -1 when there is none.
  virtual int descriptor() const { return -1; }
};

// A sink of bytes. write_all writes everything or fails.
class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  virtual platform::Status write_all(std::string_view bytes) = 0;
  // Writes what the sink takes at once, without waiting: the count written (possibly 0) or an
  // error text. A sink that cannot tell takes nothing this way.
  virtual platform::Result<std::size_t> try_write(std::string_view bytes) {
    (void)bytes;
    return std::size_t{0};
  }
};

// Owns a file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset();
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Reads a descriptor; interrupted reads are retried.
class FdReader final : public ByteReader {
 public:
  explicit FdReader(Fd fd) : fd_(std::move(fd)) {}
  platform::Result<std::size_t> read(char* buffer, std::size_t capacity) override;
  int descriptor() const override { return fd_.get(); }

 private:
  Fd fd_;
};

// Writes a descriptor; interrupted and partial writes are continued. After the first try_write the
// descriptor is non-blocking and write_all waits for it with poll.
class FdWriter final : public ByteWriter {
 public:
  explicit FdWriter(Fd fd) : fd_(std::move(fd)) {}
  platform::Status write_all(std::string_view bytes) override;
  platform::Result<std::size_t> try_write(std::string_view bytes) override;

 private:
  Fd fd_;
  std::atomic<bool> non_blocking_{false};
};

// Splits a byte stream into lines at line feeds, through a buffer (8 KiB by default). A carriage
// return right before the line feed is removed; a last line without a line feed is still
// returned at the end. With a bound (max_line > 0) a line that grows beyond it is given up:
// next() returns TooLong once, with the bytes it had read of it in `length`, never holding more
// than the bound, and the rest of that line is skipped by the next call. Bytes are passed on as
// they are: checking them for UTF-8 is the caller's business.
class LineReader {
 public:
  enum class Kind { Line, End, Error, TooLong, Pending };
  struct Next {
    Kind kind = Kind::End;
    std::string text;         // the line (Line) or the error text (Error)
    std::uint64_t length = 0; // TooLong: how much of the line had been read
    bool cut_off = false;     // Line: the last one, ended by the end of the stream, not by a line feed
  };

  explicit LineReader(ByteReader& source, std::size_t buffer_size = 8192, std::size_t max_line = 0);
  Next next();
  // The same without waiting, for a source with a descriptor: Pending when the next line needs
  // bytes that have not arrived yet (what was read of it is kept for the next call).
  Next next_ready();
  // Whether bytes already read wait in the buffer: the next call looks at them before the
  // source, so a reader that stopped early must not wait for the descriptor to say more.
  bool buffered() const { return begin_ < end_ || finished_; }

 private:
  Next step(bool wait);
  ByteReader& source_;
  std::string partial_;  // the start of a line whose end has not arrived (next_ready)
  std::vector<char> buffer_;
  std::size_t max_line_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool finished_ = false;
  bool skipping_ = false;  // in the rest of a line that was too long
};

// The longest backend line, and the most output of a one-shot run, that is read (64 MiB).
inline constexpr std::size_t kDefaultMaxLineBytes = 64u * 1024u * 1024u;

// One started child.
class Child {
 public:
  virtual ~Child() = default;
  virtual int id() const = 0;
  // The parent's ends of the pipes that were asked for; each can be taken once (null otherwise).
  virtual std::unique_ptr<ByteWriter> take_stdin() = 0;
  virtual std::unique_ptr<ByteReader> take_stdout() = 0;
  virtual std::unique_ptr<ByteReader> take_stderr() = 0;
  // Kills the child's whole process group. A child that has already ended counts as killed.
  virtual platform::Status kill() = 0;
  // Waits for the end without a limit.
  virtual platform::Result<ExitStatus> wait() = 0;
  // The status when the child has ended, nothing while it runs.
  virtual platform::Result<std::optional<ExitStatus>> try_wait() = 0;
};

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Starts the command; the error is the system's text.
  virtual platform::Result<std::unique_ptr<Child>> spawn(const ProcessCommand& command,
                                                         const StdioSetup& stdio) = 0;
};

// The real launcher over posix_spawn. Shared and thread-safe.
std::shared_ptr<ProcessLauncher> posix_launcher();

// Waits at most `limit` for the child to end (polling); fails with "timed out after {}" then.
platform::Result<ExitStatus> wait_with_limit(Child& child, std::chrono::milliseconds limit);

// Starts a command and lets it run on its own: nothing waits for it here, it is reaped in the
// background when it ends, and it may outlive the program. Standard output and error are discarded, standard input is inherited.
platform::Status start_detached(ProcessLauncher& launcher, const ProcessCommand& command);

// Whether `name` is an executable file in one of the folders of the PATH text that may be searched
// (search_path, path_search.hpp: no empty or relative entry, no folder someone else may change). A
// program started by a bare name is looked up the same way.
bool exists_on_path(std::string_view name, std::string_view path_variable);

}  // namespace platform::proc
