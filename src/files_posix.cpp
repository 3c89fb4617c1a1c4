// The file primitives (files_platform.h) and the platform's part of files.h on POSIX systems:
// Linux and macOS.
#include "files.h"
#include "files_platform.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <thread>
#ifdef __linux__
#include <sched.h>
#endif
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {
// A new page is readable by all and writable by owner and group, under the file-creation mask.
constexpr mode_t page_mode = 0664;

// Fills status for the file open as fd; false if it cannot be asked. The default filters of
// older container runtimes refuse calls they do not know with EPERM, statx among them, through
// which 32-bit C libraries ask with 64-bit times and fall back only where it is missing: the
// older call is asked then.
bool status_of(int fd, platform::file_status &status) {
  struct stat st;
  if (fstat(fd, &st) == 0) {
    status = {static_cast<unsigned long long>(st.st_dev),
              static_cast<unsigned long long>(st.st_ino), static_cast<unsigned>(st.st_mode)};
    return true;
  }
  return errno == EPERM && platform::older_status(fd, status);
}
} // namespace

namespace platform {
int open_appending(const std::string &name, bool only_new) {
  return open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | (only_new ? O_EXCL : 0), page_mode);
}

bool different_files(int a, int b) {
  file_status sa, sb;
  return status_of(a, sa) && status_of(b, sb) && (sa.device != sb.device || sa.number != sb.number);
}

bool is_regular_file(int fd) {
  file_status st;
  return status_of(fd, st) && S_ISREG(st.mode);
}

lock_outcome lock(int fd, bool wait) {
  // flock's lock is advisory: it holds up other runs, never a reader such as a browser.
  int locked;
  while ((locked = flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 && errno == EINTR) {
  }
  if (locked == 0)
    return lock_held;
  if (errno == EWOULDBLOCK)
    return lock_busy;
  // File systems that keep no locks (NFS without its lock daemon, some network shares) say so
  // with one of these. The operation is valid, so EINVAL too says that the file cannot be locked
  // at all. EOPNOTSUPP and ENOTSUP are one value on Linux, two on macOS.
  return errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOTSUP || errno == EINVAL
             ? locks_not_kept
             : lock_failed;
}

bool truncate_to_empty(int fd) {
  return ftruncate(fd, 0) == 0;
}

std::FILE *append_stream(int fd) {
  return fdopen(fd, "a");
}

void release_lock(int fd) {
  flock(fd, LOCK_UN);
}

void close_descriptor(int fd) {
  close(fd);
}

void remove_named(const std::string &name) {
  unlink(name.c_str());
}
} // namespace platform

std::FILE *open_source(const std::string &name) {
  // fopen opens a folder for reading here, whose first read then fails: it is refused instead.
  std::FILE *source = std::fopen(name.c_str(), "r");
  platform::file_status st;
  if (source != nullptr && (!status_of(fileno(source), st) || S_ISDIR(st.mode))) {
    std::fclose(source);
    return nullptr;
  }
  return source;
}

std::time_t seconds_now() {
  // The same filters may refuse the clock's 64-bit call, which time() does not tell: it then gives
  // whatever its buffer held. The call is asked first, on the clock that time() reads.
#ifdef CLOCK_REALTIME_COARSE
  constexpr clockid_t time_clock = CLOCK_REALTIME_COARSE;
#else
  constexpr clockid_t time_clock = CLOCK_REALTIME;
#endif
  timespec probe;
  long long older = 0;
  if (clock_gettime(time_clock, &probe) != 0 && errno == EPERM && platform::older_clock(older))
    return static_cast<std::time_t>(older);
  return std::time(nullptr);
}

void show_console_text_as_typed() {
  // Bytes written to a terminal here reach it as they are.
}

std::FILE *open_source_at(const std::filesystem::path &path, std::error_code &error) {
  std::FILE *source = std::fopen(path.c_str(), "r");
  if (source == nullptr)
    error = last_error();
  return source;
}

std::FILE *create_new_page(const std::filesystem::path &path, std::error_code &error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, page_mode);
  std::FILE *page = fd < 0 ? nullptr : fdopen(fd, "w");
  if (page == nullptr) {
    error = last_error();
    if (fd >= 0)
      close(fd);
  }
  return page;
}

bool rename_replacing(const std::filesystem::path &from, const std::filesystem::path &to,
                      std::error_code &error) {
  if (std::rename(from.c_str(), to.c_str()) == 0)
    return true;
  error = last_error();
  return false;
}

bool is_terminal(std::FILE *stream) {
  return isatty(fileno(stream)) == 1;
}

unsigned usable_cores() {
#ifdef __linux__
  // Fewer than the machine's where the process is confined (taskset, a container's cpuset).
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
    return static_cast<unsigned>(CPU_COUNT(&cores));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

std::vector<std::string> command_line_arguments(int argc, char **argv) {
  return std::vector<std::string>(argv, argv + argc);
}
