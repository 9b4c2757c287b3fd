/* The file-system calls of the test program that change the disk, interposed: while armed, each is
 * counted and the process can be killed before the n-th of them, a rename or link between two
 * folders can be made to fail as a move across volumes does (EXDEV), and the calls on one folder
 * can be failed with an errno value as a full or read-only disk fails them, and hard links can be
 * refused as a file system without them refuses them. Disarmed, every call
 * goes straight to the C library. Written in C: the C library's declarations carry C++ exception
 * specifications that these definitions would have to repeat. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include "fs_calls.h"

static volatile int armed;
static long counted;
static long kill_before;
static char cross_root[4096];
static char fail_root[4096];
static int fail_errno;
static int fail_data_only;
static int refuse_links;

void velms_calls_arm(long kill_at, const char* cross, const char* fail, int err, int data_only) {
  counted = 0;
  kill_before = kill_at;
  snprintf(cross_root, sizeof cross_root, "%s", cross ? cross : "");
  snprintf(fail_root, sizeof fail_root, "%s", fail ? fail : "");
  /* A root named with a trailing separator names the same folder. */
  for (size_t n = strlen(cross_root); n > 1 && cross_root[n - 1] == '/'; --n) cross_root[n - 1] = 0;
  for (size_t n = strlen(fail_root); n > 1 && fail_root[n - 1] == '/'; --n) fail_root[n - 1] = 0;
  fail_errno = err;
  fail_data_only = data_only;
  armed = 1;
}

void velms_calls_disarm(void) {
  armed = 0;
  refuse_links = 0;
}

void velms_calls_refuse_links(void) { refuse_links = 1; }

long velms_calls_counted(void) { return counted; }

typedef void (*any_fn)(void);
static any_fn real_of(const char* name) {
  void* p = dlsym(RTLD_NEXT, name);
  any_fn f;
  memcpy(&f, &p, sizeof f);
  return f;
}
#define REAL(name)                                         \
  __extension__({                                          \
    static __typeof__(&name) real_;                        \
    if (!real_) real_ = (__typeof__(&name))real_of(#name); \
    real_;                                                 \
  })

/* The absolute path a call names: relative to the folder descriptor (or the working folder). */
static void full_path(int dirfd, const char* path, char* out, size_t size) {
  out[0] = 0;
  if (!path) return;
  if (path[0] == '/') {
    snprintf(out, size, "%s", path);
    return;
  }
  char base[4096];
  ssize_t n = -1;
  if (dirfd == AT_FDCWD) {
    if (getcwd(base, sizeof base)) n = (ssize_t)strlen(base);
  } else {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    n = readlink(link, base, sizeof base - 1);
  }
  if (n < 0) return;
  base[n] = 0;
  snprintf(out, size, "%s/%s", base, path);
}

static void fd_path(int fd, char* out, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, out, size - 1);
  out[n < 0 ? 0 : n] = 0;
}

static int under(const char* root, const char* path) {
  const size_t n = strlen(root);
  return n && strncmp(path, root, n) == 0 && (path[n] == 0 || path[n] == '/');
}

/* Before a call that changes the disk: counted, perhaps the end of the process, perhaps a failure
 * (non-zero: the call fails with errno set). */
static int before(const char* path, int data) {
  if (!armed) return 0;
  ++counted;
  if (kill_before && counted == kill_before) kill(getpid(), SIGKILL);
  if (fail_errno && path && under(fail_root, path) && (data || !fail_data_only)) {
    errno = fail_errno;
    return 1;
  }
  return 0;
}

static int before_at(int dirfd, const char* path) {
  if (!armed) return 0;
  char p[8192];
  full_path(dirfd, path, p, sizeof p);
  return before(p, 0);
}

static int before_fd(int fd, int data) {
  if (!armed) return 0;
  if (fd <= 2) return 0; /* the standard streams: log lines, not the disk under test */
  char p[4096];
  fd_path(fd, p, sizeof p);
  return before(p, data);
}

/* A rename or link: counted; across the cross folder's border it fails with EXDEV. */
static int before_pair(int fd1, const char* a, int fd2, const char* b) {
  if (!armed) return 0;
  char pa[8192], pb[8192];
  full_path(fd1, a, pa, sizeof pa);
  full_path(fd2, b, pb, sizeof pb);
  if (before(pb, 0)) return 1;
  if (cross_root[0] && under(cross_root, pa) != under(cross_root, pb)) {
    errno = EXDEV;
    return 1;
  }
  if (fail_errno && !fail_data_only && under(fail_root, pa)) {
    errno = fail_errno;
    return 1;
  }
  return 0;
}

static int writes(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0; }

#define OPEN_MODE(flags, last)               \
  mode_t mode = 0;                           \
  if ((flags) & (O_CREAT | __O_TMPFILE)) {   \
    va_list ap;                              \
    va_start(ap, last);                      \
    mode = (mode_t)va_arg(ap, int);          \
    va_end(ap);                              \
  }

int open(const char* path, int flags, ...) {
  OPEN_MODE(flags, flags);
  if (writes(flags) && before_at(AT_FDCWD, path)) return -1;
  return REAL(open)(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  OPEN_MODE(flags, flags);
  if (writes(flags) && before_at(AT_FDCWD, path)) return -1;
  return REAL(open64)(path, flags, mode);
}
int openat(int dirfd, const char* path, int flags, ...) {
  OPEN_MODE(flags, flags);
  if (writes(flags) && before_at(dirfd, path)) return -1;
  return REAL(openat)(dirfd, path, flags, mode);
}
int openat64(int dirfd, const char* path, int flags, ...) {
  OPEN_MODE(flags, flags);
  if (writes(flags) && before_at(dirfd, path)) return -1;
  return REAL(openat64)(dirfd, path, flags, mode);
}
int creat(const char* path, mode_t mode) {
  if (before_at(AT_FDCWD, path)) return -1;
  return REAL(creat)(path, mode);
}
FILE* fopen(const char* path, const char* how) {
  if (how && how[0] != 'r' && before_at(AT_FDCWD, path)) return NULL;
  return REAL(fopen)(path, how);
}
FILE* fopen64(const char* path, const char* how) {
  if (how && how[0] != 'r' && before_at(AT_FDCWD, path)) return NULL;
  return REAL(fopen64)(path, how);
}

int rename(const char* a, const char* b) {
  if (before_pair(AT_FDCWD, a, AT_FDCWD, b)) return -1;
  return REAL(rename)(a, b);
}
int renameat(int fa, const char* a, int fb, const char* b) {
  if (before_pair(fa, a, fb, b)) return -1;
  return REAL(renameat)(fa, a, fb, b);
}
int renameat2(int fa, const char* a, int fb, const char* b, unsigned int flags) {
  if (before_pair(fa, a, fb, b)) return -1;
  return REAL(renameat2)(fa, a, fb, b, flags);
}
/* A file system without hard links (FAT, some network shares) refuses them with EPERM. */
static int link_refused(void) {
  if (!armed || !refuse_links) return 0;
  errno = EPERM;
  return 1;
}

int link(const char* a, const char* b) {
  if (before_pair(AT_FDCWD, a, AT_FDCWD, b) || link_refused()) return -1;
  return REAL(link)(a, b);
}
int linkat(int fa, const char* a, int fb, const char* b, int flags) {
  if (before_pair(fa, a, fb, b) || link_refused()) return -1;
  return REAL(linkat)(fa, a, fb, b, flags);
}
int symlink(const char* to, const char* path) {
  if (before_at(AT_FDCWD, path)) return -1;
  return REAL(symlink)(to, path);
}
int symlinkat(const char* to, int dirfd, const char* path) {
  if (before_at(dirfd, path)) return -1;
  return REAL(symlinkat)(to, dirfd, path);
}
int unlink(const char* path) {
  if (before_at(AT_FDCWD, path)) return -1;
  return REAL(unlink)(path);
}
int unlinkat(int dirfd, const char* path, int flags) {
  if (before_at(dirfd, path)) return -1;
  return REAL(unlinkat)(dirfd, path, flags);
}
int rmdir(const char* path) {
  if (before_at(AT_FDCWD, path)) return -1;
  return REAL(rmdir)(path);
}
int remove(const char* path) {
  if (before_at(AT_FDCWD, path)) return -1;
  return REAL(remove)(path);
}
int mkdir(const char* path, mode_t mode) {
  if (before_at(AT_FDCWD, path)) return -1;
  return REAL(mkdir)(path, mode);
}
int mkdirat(int dirfd, const char* path, mode_t mode) {
  if (before_at(dirfd, path)) return -1;
  return REAL(mkdirat)(dirfd, path, mode);
}
int chmod(const char* path, mode_t mode) {
  if (before_at(AT_FDCWD, path)) return -1;
  return REAL(chmod)(path, mode);
}
int fchmodat(int dirfd, const char* path, mode_t mode, int flags) {
  if (before_at(dirfd, path)) return -1;
  return REAL(fchmodat)(dirfd, path, mode, flags);
}
int fchmod(int fd, mode_t mode) {
  if (before_fd(fd, 0)) return -1;
  return REAL(fchmod)(fd, mode);
}
int utimensat(int dirfd, const char* path, const struct timespec times[2], int flags) {
  if (before_at(dirfd, path)) return -1;
  return REAL(utimensat)(dirfd, path, times, flags);
}
int futimens(int fd, const struct timespec times[2]) {
  if (before_fd(fd, 0)) return -1;
  return REAL(futimens)(fd, times);
}
int truncate(const char* path, off_t length) {
  if (before_at(AT_FDCWD, path)) return -1;
  return REAL(truncate)(path, length);
}
int ftruncate(int fd, off_t length) {
  if (before_fd(fd, 1)) return -1;
  return REAL(ftruncate)(fd, length);
}
int ftruncate64(int fd, off64_t length) {
  if (before_fd(fd, 1)) return -1;
  return REAL(ftruncate64)(fd, length);
}
int fallocate(int fd, int how, off_t offset, off_t length) {
  if (before_fd(fd, 1)) return -1;
  return REAL(fallocate)(fd, how, offset, length);
}
ssize_t write(int fd, const void* buf, size_t n) {
  if (before_fd(fd, 1)) return -1;
  return REAL(write)(fd, buf, n);
}
ssize_t writev(int fd, const struct iovec* iov, int count) {
  if (before_fd(fd, 1)) return -1;
  return REAL(writev)(fd, iov, count);
}
ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  if (before_fd(fd, 1)) return -1;
  return REAL(pwrite)(fd, buf, n, at);
}
ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
  if (before_fd(fd, 1)) return -1;
  return REAL(pwrite64)(fd, buf, n, at);
}
ssize_t sendfile(int out, int in, off_t* offset, size_t count) {
  if (before_fd(out, 1)) return -1;
  return REAL(sendfile)(out, in, offset, count);
}
ssize_t sendfile64(int out, int in, off64_t* offset, size_t count) {
  if (before_fd(out, 1)) return -1;
  return REAL(sendfile64)(out, in, offset, count);
}
ssize_t copy_file_range(int in, off64_t* in_at, int out, off64_t* out_at, size_t n, unsigned int flags) {
  if (before_fd(out, 1)) return -1;
  return REAL(copy_file_range)(in, in_at, out, out_at, n, flags);
}
int fsync(int fd) {
  if (before_fd(fd, 0)) return -1;
  return REAL(fsync)(fd);
}
int fdatasync(int fd) {
  if (before_fd(fd, 0)) return -1;
  return REAL(fdatasync)(fd);
}
