// The run tests' driver (tool_driver.h) on POSIX systems: processes, pipes, a pseudo-terminal,
// system-call filters, libraries loaded into the tool, mount namespaces and files made for the
// cases.
#include "tool_driver.h"

#include "call_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

const bool target_windows = false;
const char *const line_end = "\n";
const int stale_file_error = ESTALE;
const int failure_exit = 255;

namespace {
// More than the tool ever writes to its console.
constexpr std::size_t max_output = 1 << 16;
// What an endless source's feeder writes at a time.
constexpr std::size_t feed_chunk = 1 << 16;

// Opens a pseudo-terminal in canonical mode without echo; returns its master, the terminal's
// side in terminal.
int open_terminal(int &terminal) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
      (terminal = open(ptsname(master), O_RDWR | O_NOCTTY)) < 0) {
    std::perror("pseudo-terminal");
    std::abort();
  }
  termios mode;
  tcgetattr(terminal, &mode);
  mode.c_lflag &= ~ECHO;
  tcsetattr(terminal, TCSANOW, &mode);
  return master;
}

// A 32-bit system with 64-bit file offsets empties a file with ftruncate64 instead.
#ifdef __NR_ftruncate64
constexpr int truncate_wide = __NR_ftruncate64;
#else
constexpr int truncate_wide = __NR_ftruncate;
#endif

// The descriptor of the tool's page: the first free one after its source's, which follows the
// standard ones. The dynamic loader's files, opened before them, are closed by then.
constexpr unsigned page_descriptor = STDERR_FILENO + 2;

// Has the process that execs next load library ahead of the C library.
void preload(const char *library) {
  const char *loaded = std::getenv("LD_PRELOAD");
  setenv("LD_PRELOAD",
         (loaded == nullptr ? library : loaded + (":" + std::string(library))).c_str(), 1);
  // AddressSanitizer's runtime refuses to start behind a library loaded ahead of it.
  const char *asan = std::getenv("ASAN_OPTIONS");
  const std::string options = asan == nullptr ? "" : asan;
  setenv("ASAN_OPTIONS", (options + ":verify_asan_link_order=0").c_str(), 1);
}

// Returns what is still waiting to be read from the terminal.
std::string unread_input(int terminal) {
  int pending = 0;
  ioctl(terminal, FIONREAD, &pending);
  std::string text(pending, '\0');
  if (pending > 0 && read(terminal, text.data(), pending) != pending)
    ADD_FAILURE() << "cannot read what is left on the terminal";
  return text;
}

// Returns why no library can be loaded into the tool ahead of its C library, or "".
std::string why_no_library_loads() {
  if (*AFTER_UNLOCK_PATH == '\0')
    return "the tool is linked statically or runs under an emulator: no library can be loaded "
           "ahead of its C library";
  return "";
}

// Returns why this machine cannot filter the tool's system calls, or "": some sandboxes refuse
// filters, and an emulated tool makes this machine's calls for the target's.
std::string why_calls_cannot_be_filtered() {
  if (tool_emulated)
    return "the tool runs under an emulator, which lets no program filter its calls";
  const pid_t child = fork();
  if (child == 0)
    _exit(fail_every_call(__NR_flock, ENOLCK) ? 0 : 1);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return "this machine lets no program filter its system calls (seccomp)";
  return "";
}

// Returns why the tool cannot be started with statx refused, or "": by a filter of this
// machine's, which also serves the calls of a tool under qemu-user.
std::string why_statx_cannot_be_refused() {
  if (*REFUSE_STATX_PATH == '\0')
    return "refuse_statx was not built: no C++ compiler for this machine was found";
  const pid_t child = fork();
  if (child == 0) {
    execl(REFUSE_STATX_PATH, REFUSE_STATX_PATH, "/bin/true", static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return "this machine lets no program filter its system calls (seccomp)";
  return "";
}

// Returns why no pseudo-terminal can be opened here, or "" (a chroot may have no /dev/pts).
std::string why_no_terminal() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  int terminal = -1;
  const bool opened = master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 &&
                      (terminal = open(ptsname(master), O_RDWR | O_NOCTTY)) >= 0;
  const std::string why = opened ? "" : std::string("no pseudo-terminal: ") + std::strerror(errno);
  close(terminal);
  close(master);
  return why;
}

// Starts program, with argument where it is not null, in dir as how says.
Tool launch(const char *program, const char *argument, const fs::path &dir, const Start &how) {
  int to_tool[2], from_tool[2];
  if (pipe(to_tool) != 0 || pipe(from_tool) != 0) {
    std::perror("pipe");
    std::abort();
  }
  if (how.console == Console::closed_pipe)
    close(from_tool[0]);
  if (write(to_tool[1], how.typed_ahead.data(), how.typed_ahead.size()) !=
      static_cast<ssize_t>(how.typed_ahead.size()))
    std::abort();
  Tool tool;
  int master = how.input == Input::terminal ? open_terminal(tool.terminal) : -1;
  tool.pid = fork();
  if (tool.pid < 0) {
    std::perror("fork");
    std::abort();
  }
  if (tool.pid == 0) {
    dup2(how.input == Input::terminal ? tool.terminal : to_tool[0], STDIN_FILENO);
    if (master >= 0)
      close(master);
    if (how.input == Input::nonblocking_pipe)
      fcntl(STDIN_FILENO, F_SETFL, O_NONBLOCK);
    if (how.input == Input::endless)
      dup2(open("/dev/zero", O_RDONLY), STDIN_FILENO);
    dup2(from_tool[1], STDOUT_FILENO);
    if (how.console == Console::full_device)
      dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
    if (how.console == Console::closed)
      close(STDOUT_FILENO);
    if (how.console == Console::file)
      dup2(open((dir / how.console_file).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
           STDOUT_FILENO);
    // Only the standard descriptors are passed on, as a shell passes them: the tool's own files
    // are numbered as in any run. The test program holds far fewer than FD_SETSIZE.
    for (int fd = STDERR_FILENO + 1; fd < FD_SETSIZE; ++fd)
      close(fd);
    umask(how.mask);
    const rlim_t size = how.size_limit == no_size_limit ? RLIM_INFINITY : how.size_limit;
    rlimit limit{size, size};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    if (how.emptying_fails &&
        !(fail_every_call(__NR_ftruncate, EPERM) && fail_every_call(truncate_wide, EPERM)))
      _exit(127);
    if (how.lock_error != 0 && !fail_every_call(__NR_flock, how.lock_error))
      _exit(127);
    if (how.close_error != 0 && !fail_every_call(__NR_close, how.close_error, page_descriptor))
      _exit(127);
    if (how.clock_refused)
      setenv("REFUSE_COARSE_CLOCK", "1", 1);
    if (!how.fixed_clock.empty()) {
      setenv("FIXED_CLOCK", how.fixed_clock.c_str(), 1);
      preload(FIXED_CLOCK_PATH);
    }
    if (how.late_lock_error != 0)
      setenv("LOCK_ERROR_AFTER_UNLOCK", std::to_string(how.late_lock_error).c_str(), 1);
    if (how.stops_after_unlock)
      setenv("STOP_AFTER_UNLOCK", "1", 1);
    if (how.late_lock_error != 0 || how.stops_after_unlock)
      preload(AFTER_UNLOCK_PATH);
    if (chdir(dir.c_str()) != 0)
      _exit(127);
    // A static tool's clock is fixed in the qemu-user that runs it (tests/CMakeLists.txt).
    const char *runner = how.fixed_clock.empty() ? "" : FIXED_CLOCK_RUNNER;
    if (how.statx_refused)
      runner = REFUSE_STATX_PATH;
    if (*runner != '\0')
      execl(runner, runner, program, argument, static_cast<char *>(nullptr));
    else
      execl(program, program, argument, static_cast<char *>(nullptr));
    _exit(127);
  }
  close(to_tool[0]);
  close(from_tool[1]);
  // A tool that ends early must fail its test, not end the test program.
  signal(SIGPIPE, SIG_IGN);
  tool.in = to_tool[1];
  if (how.input == Input::terminal) {
    close(to_tool[1]);
    tool.in = master;
  }
  tool.out = how.console == Console::pipe ? from_tool[0] : -1;
  if (how.console != Console::pipe && how.console != Console::closed_pipe)
    close(from_tool[0]);
  return tool;
}
} // namespace

std::string why_cannot_start(const Start &how) {
  if (how.emptying_fails || how.lock_error != 0 || how.close_error != 0)
    return why_calls_cannot_be_filtered();
  if (how.late_lock_error != 0 || how.stops_after_unlock)
    return why_no_library_loads();
  if (!how.fixed_clock.empty() && *FIXED_CLOCK_PATH == '\0')
    return std::string(tool_static ? "the tool is linked statically"
                                   : "the tool runs under an emulator") +
           ", and no qemu-user for its CPU or no compiler for this machine was found to run it "
           "with a fixed clock";
  if (how.input == Input::terminal)
    return why_no_terminal();
  if (how.statx_refused)
    return why_statx_cannot_be_refused();
  return "";
}

Tool start(const fs::path &dir, const Start &how) {
  return launch(TOOL_PATH, nullptr, dir, how);
}

Tool start_lock_holder(const fs::path &dir, const std::string &page) {
  return launch(HOLDER_PATH, page.c_str(), dir, Start{});
}

void send(Tool &tool, const std::string &text) {
  ASSERT_EQ(write(tool.in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

void close_input(Tool &tool) {
  close(tool.in);
  tool.in = -1;
}

std::string read_until(Tool &tool, const std::string &text) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(exit_timeout_ms);
  char buf[4096];
  while (tool.out >= 0 && tool.output.size() < max_output &&
         (text.empty() || tool.output.size() < text.size() ||
          tool.output.compare(tool.output.size() - text.size(), text.size(), text) != 0)) {
    pollfd p{static_cast<int>(tool.out), POLLIN, 0};
    if (poll(&p, 1, ms_left(deadline)) <= 0)
      break;
    ssize_t n = read(tool.out, buf, sizeof buf);
    if (n <= 0)
      break;
    tool.output.append(buf, n);
  }
  return tool.output;
}

int wait_exit(Tool &tool) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(exit_timeout_ms);
  read_until(tool);
  int status = -1;
  do {
    if (waitpid(tool.pid, &status, WNOHANG) == tool.pid) {
      // Read while the terminal is still open: closing its master side drops what is left.
      if (tool.terminal >= 0) {
        tool.left_on_terminal = unread_input(tool.terminal);
        close(tool.terminal);
      }
      if (tool.in >= 0)
        close_input(tool);
      if (tool.out >= 0)
        close(tool.out);
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (ms_left(deadline) > 0);
  kill(tool.pid, SIGKILL);
  waitpid(tool.pid, &status, 0);
  ADD_FAILURE() << "the tool did not end within " << exit_timeout_ms << " ms";
  return -1;
}

bool wait_stop(const Tool &tool) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(exit_timeout_ms);
  do {
    siginfo_t info{};
    if (waitid(P_PID, tool.pid, &info, WSTOPPED | WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == tool.pid) {
      if (info.si_code != CLD_STOPPED)
        return false;
      // Taken, so that the next wait sees what comes after this stop.
      waitpid(tool.pid, nullptr, WUNTRACED);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (ms_left(deadline) > 0);
  return false;
}

std::string typed_form(const std::string &utf8) {
  return utf8;
}

std::string why_no_file_modes() {
  return "";
}

std::string link_to_device(const fs::path &link, Device device) {
  const char *const paths[] = {"/dev/full", "/dev/zero", "/proc/self/mem"};
  return symbolic_link(paths[static_cast<int>(device)], link);
}

std::string symbolic_link(const std::string &target, const fs::path &link) {
  std::error_code error;
  fs::create_symlink(target, link, error);
  return error ? "cannot make a symbolic link: " + error.message() : "";
}

std::intptr_t unshrinkable_file(const fs::path &path, const std::string &text) {
  const int sealed = memfd_create("sealed-page", MFD_ALLOW_SEALING | MFD_CLOEXEC);
  if (sealed < 0 || write(sealed, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      fcntl(sealed, F_ADD_SEALS, F_SEAL_SHRINK) != 0 ||
      !symbolic_link("/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(sealed), path)
           .empty()) {
    close(sealed);
    return -1;
  }
  return sealed;
}

void unpin(std::intptr_t pin) {
  close(static_cast<int>(pin));
}

fs::path folder_whose_locks_fail(const fs::path &dir, int) {
  return dir;
}

void write_past_small_file_max(const fs::path &path, const std::string &tail) {
  // The hole's size fits any offset; O_LARGEFILE lets the tail go past it.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_LARGEFILE, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ftruncate(fd, small_file_max), 0);
  EXPECT_EQ(write(fd, tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
  close(fd);
}

bool private_mount_namespace() {
  return unshare(CLONE_NEWNS) == 0 &&
         mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

std::vector<fs::path> mount_memory(const fs::path &dir, std::initializer_list<const char *> names) {
  std::vector<fs::path> mounted;
  for (const char *name : names) {
    fs::create_directory(dir / name);
    if (mount("none", (dir / name).c_str(), "tmpfs", 0, nullptr) == 0)
      mounted.push_back(dir / name);
  }
  return mounted;
}

pid_t feed_endlessly(const fs::path &path, const std::string &unit) {
  std::string chunk;
  while (chunk.size() < feed_chunk)
    chunk += unit;
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::abort();
  }
  if (pid == 0) {
    const int fd = open(path.c_str(), O_WRONLY);
    while (fd >= 0 && write(fd, chunk.data(), chunk.size()) > 0) {
    }
    _exit(0);
  }
  return pid;
}

std::size_t stream_buffer_size() {
  struct stat st;
  if (stat(fs::temp_directory_path().c_str(), &st) != 0 || st.st_blksize <= 0)
    return BUFSIZ;
  return std::min<std::size_t>(st.st_blksize, BUFSIZ);
}
