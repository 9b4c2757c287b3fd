// The search of PATH walked link by link, on the machine as it is: links that another user may
// swap while the program is found and started never lead to their program.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/runtime/path_search.hpp"
#include "platform/runtime/process.hpp"
#include "scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace platform::proc;
using platform::durable::test_support::ScratchFolder;

constexpr std::uint32_t kNobody = 65534;

// The machine's owners, except that the temporary folder (which everyone may write) and the
// folders above it read as root's own: a test's folder below it is a private tree of the user.
Owners owners_with_temp_private() {
  Owners owners = real_owners();
  const auto real = owners.owner_of;
  owners.owner_of = [real](const fs::path& p) -> std::optional<EntryOwner> {
    if (p == "/tmp" || p == "/") return EntryOwner{0, S_IFDIR | 0755};
    return real(p);
  };
  return owners;
}

void own_link(const fs::path& target, const fs::path& at, std::uint32_t uid) {
  fs::create_symlink(target, at);
  ASSERT_EQ(::lchown(at.c_str(), uid, uid), 0);
}

// The user's PATH folder holding `python`, the user's link to a link of `nobody` that leads to the
// system's interpreter, while nobody swaps their link to their own program: their program is never
// found, so never started, in any of the three forms; the user's own link to the interpreter is
// found by the path it leads to, and runs.
TEST(SearchPath, AChainThroughALinkAnotherUserMaySwapIsNeverRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to give entries to another user";
  std::error_code ec;
  const fs::path interpreter = fs::canonical("/usr/bin/python3", ec);
  if (ec) GTEST_SKIP() << "no /usr/bin/python3";
  ScratchFolder scratch("velms-path-search");
  const fs::path base = scratch.root;
  fs::permissions(base, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  const fs::path marker = base / "their-program-ran";
  // Their program, in their own folder.
  const fs::path theirs = base / "theirs";
  fs::create_directory(theirs);
  const fs::path their_program = theirs / "python";
  std::ofstream(their_program) << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
  fs::permissions(their_program, fs::perms::owner_all | fs::perms::others_exec | fs::perms::others_read);
  ASSERT_EQ(::chown(their_program.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
  // A folder every user may write, sticky.
  const fs::path shared = base / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  // A folder of the user's holding an interpreter, reached only through nobody's folder link.
  const fs::path own_bin = base / "own-bin";
  fs::create_directory(own_bin);
  fs::create_symlink(interpreter, own_bin / "python");

  // Nobody's links, each swapped between its harmless target and their program.
  struct Swapped {
    fs::path at;
    fs::path harmless;
    fs::path harmful;
  };
  const Swapped swapped[] = {
      {shared / "py", interpreter, their_program},
      {theirs / "py", interpreter, their_program},
      {shared / "bin", own_bin, theirs},
  };
  for (const auto& s : swapped) own_link(s.harmless, s.at, kNobody);

  struct Case {
    const char* name;
    std::string path_variable;
    std::string why;
  };
  std::vector<Case> cases;
  const auto user_folder = [&](const char* name, const fs::path& link_to) {
    const fs::path folder = base / name;
    fs::create_directory(folder);
    fs::create_symlink(link_to, folder / "python");
    return folder.string();
  };
  cases.push_back({"the user's link to nobody's link in a sticky folder every user may write",
                   user_folder("pbin-shared", shared / "py"), shared.string() + " is writable by others"});
  cases.push_back({"the user's link to nobody's link in nobody's own folder", user_folder("pbin-theirs", theirs / "py"),
                   theirs.string() + " is owned by another user"});
  fs::create_symlink(shared / "bin", base / "pbin-chain");
  cases.push_back({"the PATH entry itself the user's link to nobody's folder link", (base / "pbin-chain").string(),
                   shared.string() + " is writable by others"});

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    for (bool harmful = true; !stop.load(); harmful = !harmful) {
      for (const auto& s : swapped) {
        const fs::path next = s.at.string() + ".next";
        std::error_code ignored;
        fs::remove(next, ignored);
        fs::create_symlink(harmful ? s.harmful : s.harmless, next, ignored);
        (void)::lchown(next.c_str(), kNobody, kNobody);
        fs::rename(next, s.at, ignored);
      }
    }
  });
  const Owners owners = owners_with_temp_private();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int run = 0; run < 40; ++run) {
      const PathSearch search = search_path("python", c.path_variable, owners);
      if (search.found) {
        // Whatever was found is started as the launcher would start it.
        auto child = posix_launcher()->spawn({search.found->string(), {"-c", "pass"}}, StdioSetup{Stdio::Null, Stdio::Null, Stdio::Null});
        if (child.ok()) (void)(*child)->wait();
        ADD_FAILURE() << "found " << search.found->string();
        continue;
      }
      ASSERT_EQ(search.skipped.size(), 1u);
      EXPECT_EQ(search.skipped[0], "\"" + c.path_variable + "\" (" + c.why + ")");
    }
  }
  stop = true;
  swapper.join();
  EXPECT_FALSE(fs::exists(marker)) << "their program ran";

  // The user's own link, in the user's own folder, to the system's interpreter: found by the path
  // it leads to, which holds no link, and started by it.
  const std::string own = user_folder("pbin-own", "/usr/bin/python3");
  const PathSearch search = search_path("python", own, owners);
  ASSERT_TRUE(search.found) << (search.skipped.empty() ? "" : search.skipped[0]);
  EXPECT_EQ(*search.found, interpreter);
  auto child = posix_launcher()->spawn({search.found->string(), {"-c", "import sys; sys.exit(7)"}},
                                       StdioSetup{Stdio::Null, Stdio::Null, Stdio::Null});
  ASSERT_TRUE(child.ok()) << child.error_text();
  const auto status = (*child)->wait();
  ASSERT_TRUE(status.ok()) << status.error_text();
  EXPECT_EQ(*status, (ExitStatus{ExitStatus::Kind::Exited, 7}));
}

// What the walk refuses or resolves, link by link, over a fake tree of the user's: the named path
// as the kernel would walk it, ".." after a link taken from where the link leads.
TEST(RunRefusal, WalksEachLinkWhereItStands) {
  struct Entry {
    EntryOwner owner;
    fs::path target;  // for a link
  };
  const std::map<fs::path, Entry> tree = {
      {"/", {{0, S_IFDIR | 0755}, {}}},
      {"/u", {{1000, S_IFDIR | 0755}, {}}},
      {"/u/bin", {{1000, S_IFDIR | 0755}, {}}},
      {"/u/bin/tool", {{1000, S_IFREG | 0755}, {}}},
      {"/u/bin/rel", {{1000, S_IFLNK | 0777}, "tool"}},
      {"/u/bin/up", {{1000, S_IFLNK | 0777}, "../lib/deep"}},
      {"/u/lib", {{1000, S_IFDIR | 0755}, {}}},
      {"/u/lib/deep", {{1000, S_IFDIR | 0755}, {}}},
      {"/u/lib/tool", {{1000, S_IFREG | 0755}, {}}},
      {"/u/bin/loop", {{1000, S_IFLNK | 0777}, "loop"}},
      {"/u/bin/open", {{1000, S_IFLNK | 0777}, "/o/tool"}},
      {"/u/bin/group", {{1000, S_IFDIR | 0775}, {}}},
      {"/u/bin/group/tool", {{1000, S_IFREG | 0755}, {}}},
      {"/u/bin/fifo", {{1000, S_IFIFO | 0644}, {}}},
      {"/u/bin/theirs", {{1001, S_IFREG | 0755}, {}}},
      {"/o", {{0, S_IFDIR | 01777}, {}}},
      {"/o/tool", {{1000, S_IFREG | 0755}, {}}},
  };
  Owners owners;
  owners.user = [] { return 1000u; };
  owners.owner_of = [&](const fs::path& p) -> std::optional<EntryOwner> {
    const auto it = tree.find(p);
    if (it == tree.end()) return std::nullopt;
    return it->second.owner;
  };
  owners.link_target = [&](const fs::path& p) -> std::optional<fs::path> { return tree.at(p).target; };
  struct Case {
    fs::path named;
    EntryKind kind;
    std::optional<std::string> refusal;
    fs::path resolved;
  };
  const Case cases[] = {
      {"/u/bin/tool", EntryKind::file, std::nullopt, "/u/bin/tool"},
      {"/u/bin/rel", EntryKind::file, std::nullopt, "/u/bin/tool"},
      {"/u/bin/up/../tool", EntryKind::file, std::nullopt, "/u/lib/tool"},
      {"/u/bin/./up/..", EntryKind::folder, std::nullopt, "/u/lib"},
      {"/u/bin/up", EntryKind::file, "/u/lib/deep is not a regular file", {}},
      {"/u/bin/tool", EntryKind::folder, "/u/bin/tool is not a folder", {}},
      {"/u/bin/tool/x", EntryKind::file, "/u/bin/tool is not a folder", {}},
      {"/u/bin/loop", EntryKind::file, "/u/bin/loop leads through too many links", {}},
      {"/u/bin/open", EntryKind::file, "/o is writable by others", {}},
      {"/u/bin/group/tool", EntryKind::file, "/u/bin/group is writable by others", {}},
      {"/u/bin/fifo", EntryKind::file, "/u/bin/fifo is not a regular file", {}},
      {"/u/bin/theirs", EntryKind::file, "/u/bin/theirs is owned by another user", {}},
      {"/u/bin/none", EntryKind::file, "/u/bin/none cannot be checked", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named.string());
    fs::path resolved;
    EXPECT_EQ(run_refusal(owners, c.named, c.kind, &resolved), c.refusal);
    if (!c.refusal) {
      EXPECT_EQ(resolved, c.resolved);
    }
  }
}

}  // namespace
