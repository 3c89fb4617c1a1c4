// Drives the built tool through real pipes in a scratch folder, as a user at a console would.
#include "page.h"
#include "page_colours.h"
#include "page_format.h"
#include "stdio_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <map>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Whether TOOL_PATH starts the tool through an emulator (a cross build's).
constexpr bool tool_emulated = TOOL_EMULATED;
const std::string prompt = "Please enter a file name to anaylise\n";
constexpr int failure_exit = 255;
constexpr int exit_timeout_ms = 10000;
// More than the tool ever writes to its console.
constexpr std::size_t max_output = 1 << 16;
// What an endless source's feeder writes at a time.
constexpr std::size_t feed_chunk = 1 << 16;

// Where the tool's standard output goes: a file is Start's console_file, made anew as a shell's
// ">" makes it.
enum class Console { pipe, full_device, closed_pipe, closed, file };

// Where the tool's standard input comes from: a pipe, one that does not wait for its writer,
// a terminal (a pseudo-terminal in canonical mode, without echo), or endless NUL bytes.
enum class Input { pipe, nonblocking_pipe, terminal, endless };

// How the tool is started: file-creation mask, file-size limit, console, input, what is typed
// before it starts, the console's file in its folder, whether emptying a file fails, and the
// seconds since 1970 that its clock stands at (empty: the real clock).
struct Start {
  mode_t mask = 022;
  rlim_t size_limit = RLIM_INFINITY;
  Console console = Console::pipe;
  Input input = Input::pipe;
  std::string typed_ahead = "";
  std::string console_file = "";
  bool emptying_fails = false;
  int lock_error = 0; // where not 0, every flock of the tool fails with this error
  std::string fixed_clock = "";
};

// A running tool: its pid, the write end of its standard input, the read end of its output
// (-1 where its output goes elsewhere), and the terminal it reads from (-1 for a pipe).
struct Tool {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  int terminal = -1;
  std::string output;
  std::string left_on_terminal;
};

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

// Makes every system call numbered call of this process fail with error from now on (ftruncate
// as on a file that refuses to shrink, flock as on a file system without locks); false if the
// system cannot filter calls.
bool fail_every_call(int call, int error) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(error)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{sizeof filter / sizeof filter[0], filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A 32-bit system with 64-bit file offsets empties a file with ftruncate64 instead.
#ifdef __NR_ftruncate64
constexpr int truncate_wide = __NR_ftruncate64;
#else
constexpr int truncate_wide = __NR_ftruncate;
#endif

// Returns what is still waiting to be read from the terminal.
std::string unread_input(int terminal) {
  int pending = 0;
  ioctl(terminal, FIONREAD, &pending);
  std::string text(pending, '\0');
  if (pending > 0 && read(terminal, text.data(), pending) != pending)
    ADD_FAILURE() << "cannot read what is left on the terminal";
  return text;
}

// Returns why this machine cannot filter the tool's system calls, or "" where it can: some
// sandboxes refuse filters, and an emulated tool makes this machine's calls for the target's.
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

// Returns why no pseudo-terminal can be opened here, or "" where one can (a chroot may have no
// /dev/pts mounted).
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

// Starts the tool in dir as a shell would: every signal at its default action.
Tool start(const fs::path &dir, const Start &how = {}) {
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
    close(to_tool[1]);
    close(from_tool[0]);
    umask(how.mask);
    rlimit limit{how.size_limit, how.size_limit};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    if (how.emptying_fails &&
        !(fail_every_call(__NR_ftruncate, EPERM) && fail_every_call(truncate_wide, EPERM)))
      _exit(127);
    if (how.lock_error != 0 && !fail_every_call(__NR_flock, how.lock_error))
      _exit(127);
    if (!how.fixed_clock.empty()) {
      setenv("FIXED_CLOCK", how.fixed_clock.c_str(), 1);
      setenv("LD_PRELOAD", FIXED_CLOCK_PATH, 1);
      // AddressSanitizer's runtime refuses to start behind a library loaded ahead of it.
      const char *asan = std::getenv("ASAN_OPTIONS");
      const std::string options = asan == nullptr ? "" : asan;
      setenv("ASAN_OPTIONS", (options + ":verify_asan_link_order=0").c_str(), 1);
    }
    if (chdir(dir.c_str()) != 0)
      _exit(127);
    // A static tool's clock is fixed in the qemu-user that runs it (tests/CMakeLists.txt).
    const char *runner = how.fixed_clock.empty() ? "" : FIXED_CLOCK_RUNNER;
    if (*runner != '\0')
      execl(runner, runner, TOOL_PATH, static_cast<char *>(nullptr));
    else
      execl(TOOL_PATH, TOOL_PATH, static_cast<char *>(nullptr));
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

void send(Tool &tool, const std::string &text) {
  ASSERT_EQ(write(tool.in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

void close_input(Tool &tool) {
  close(tool.in);
  tool.in = -1;
}

// Returns the time left until deadline, in whole milliseconds, 0 once it has passed.
int ms_left(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return std::max(0, static_cast<int>(left.count()));
}

// Reads the tool's output until it ends with text (with no text: until the tool closes it), for
// at most exit_timeout_ms and max_output bytes; returns the output so far.
std::string read_until(Tool &tool, const std::string &text = "") {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(exit_timeout_ms);
  char buf[4096];
  while (tool.out >= 0 && tool.output.size() < max_output &&
         (text.empty() || tool.output.size() < text.size() ||
          tool.output.compare(tool.output.size() - text.size(), text.size(), text) != 0)) {
    pollfd p{tool.out, POLLIN, 0};
    if (poll(&p, 1, ms_left(deadline)) <= 0)
      break;
    ssize_t n = read(tool.out, buf, sizeof buf);
    if (n <= 0)
      break;
    tool.output.append(buf, n);
  }
  return tool.output;
}

// Waits, for at most exit_timeout_ms, for the tool to end without closing its input, so a tool
// that waits for more input fails the test instead of ending at the end of input; returns its
// exit status. What the tool left unread on its terminal is kept in left_on_terminal.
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

std::string read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Returns the first bytes of the file at path, at most most of them: a file that should have
// been emptied may still hold gibibytes.
std::string read_start(const fs::path &path, std::size_t most) {
  std::ifstream in(path, std::ios::binary);
  std::string text(most, '\0');
  in.read(text.data(), most);
  text.resize(in.gcount());
  return text;
}

void write_file(const fs::path &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Every entry of dir with its contents (the target, for a symbolic link).
std::map<std::string, std::string> snapshot(const fs::path &dir) {
  std::map<std::string, std::string> entries;
  for (const auto &entry : fs::directory_iterator(dir)) {
    const fs::path &p = entry.path();
    if (fs::is_symlink(p))
      entries[p.filename()] = "-> " + fs::read_symlink(p).string();
    else if (fs::is_fifo(p))
      entries[p.filename()] = "(fifo)";
    else if (fs::is_directory(p))
      entries[p.filename()] = "(folder)";
    else
      entries[p.filename()] = read_file(p);
  }
  return entries;
}

const char *const own_mounts_needed =
    "needs a mount namespace of its own in which / can be made private (root, outside a chroot)";

// Moves this process into a mount namespace of its own, in which mounts stay unseen outside;
// false where that is not allowed.
bool private_mount_namespace() {
  return unshare(CLONE_NEWNS) == 0 &&
         mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Makes each named folder in dir and mounts a fresh memory file system on it; returns the
// folders mounted (the caller's mount namespace must allow it).
std::vector<fs::path> mount_memory(const fs::path &dir, std::initializer_list<const char *> names) {
  std::vector<fs::path> mounted;
  for (const char *name : names) {
    fs::create_directory(dir / name);
    if (mount("none", (dir / name).c_str(), "tmpfs", 0, nullptr) == 0)
      mounted.push_back(dir / name);
  }
  return mounted;
}

// A fresh, empty scratch folder for one test case, removed at the end of the case.
class Scratch {
public:
  Scratch() {
    std::string name = (fs::temp_directory_path() / "merindoltavex-test-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    dir_ = name;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  const fs::path &dir() const {
    return dir_;
  }
  fs::path operator/(const std::string &name) const {
    return dir_ / name;
  }

private:
  fs::path dir_;
};

// Starts a process that writes unit to the FIFO at path over and over, for as long as it has a
// reader; returns its pid, for the caller to end.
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

// The size of the buffer that glibc gives a stream on a new file in the scratch folders: their
// file system's block size, at most BUFSIZ.
std::size_t stream_buffer_size() {
  struct stat st;
  if (stat(fs::temp_directory_path().c_str(), &st) != 0 || st.st_blksize <= 0)
    return BUFSIZ;
  return std::min<std::size_t>(st.st_blksize, BUFSIZ);
}

// The largest size that a file can reach where file offsets have 32 bits: 2^31 - 1 bytes.
constexpr long long small_file_max = 0x7fffffff;

// Makes the file at path of a hole of small_file_max bytes (read as NUL bytes, taking no disk)
// followed by tail, whether or not this program has 64-bit file offsets.
void write_past_small_file_max(const fs::path &path, const std::string &tail) {
  // The hole's size fits any offset; O_LARGEFILE lets the tail go past it.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_LARGEFILE, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ftruncate(fd, small_file_max), 0);
  EXPECT_EQ(write(fd, tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
  close(fd);
}

const std::string source = "int main() {\n  if (a < b && c > d) { return 1; }\n}\n";
} // namespace

TEST(Run, DialogueWritesPageNamedAfterTypedNameAndReports) {
  struct Row {
    std::string typed;
    std::string page;
  };
  const std::vector<Row> rows = {
      {"scan.src", "scan.htm"},
      {"Makefile", "Makefile.htm"},
      {"a&b<i>.tar.gz", "a&b<i>.htm"},
      {"abcdefghijklmnopqrstuvwxyzab.", "abcdefghijklmnopqrstuvwxyzab.htm"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.typed);
    Scratch scratch;
    write_file(scratch / row.typed, source);
    write_file(scratch / row.page, std::string(5000, 'x')); // an old page is emptied first
    Tool tool = start(scratch.dir());
    EXPECT_EQ(read_until(tool, prompt), prompt); // shown before the tool waits for the name
    send(tool, row.typed + "\n");
    EXPECT_EQ(read_until(tool, "results \n"),
              prompt + "Scope analysed\nPlease view " + row.page + " To see the results \n");
    send(tool, "1\n");
    EXPECT_EQ(wait_exit(tool), 0);
    EXPECT_EQ(mask_colours(read_file(scratch / row.page)),
              mask_colours(page_of(source, row.typed)));
    EXPECT_EQ(read_file(scratch / row.typed), source);
  }
}

TEST(Run, FailureReportsOneLineAndLosesNothing) {
  struct Row {
    std::string what;
    void (*setup)(const fs::path &dir);
    std::string typed;
    std::string message;
    Input input = Input::pipe;
    bool emptying_fails = false;
  };
  const std::vector<Row> rows = {
      {"missing source", [](const fs::path &) {}, "nothere.src\n", "Opening of nothere.src Failed"},
      {"empty line", [](const fs::path &) {}, "\n", "Opening of  Failed"},
      {"end of input at the prompt", [](const fs::path &) {}, "", "Opening of  Failed"},
      {"source is a folder", [](const fs::path &d) { fs::create_directory(d / "dir.src"); },
       "dir.src\n", "Opening of dir.src Failed"},
      {"page name equals the typed name",
       [](const fs::path &d) { write_file(d / "index.htm", source); }, "index.htm\n",
       "Opening of index.htm Failed"},
      {"page is a hard link to the source",
       [](const fs::path &d) {
         write_file(d / "a.src", source);
         fs::create_hard_link(d / "a.src", d / "a.htm");
       },
       "a.src\n", "Opening of a.htm Failed"},
      {"page is a symbolic link to the source",
       [](const fs::path &d) {
         write_file(d / "b.src", source);
         fs::create_symlink("b.src", d / "b.htm");
       },
       "b.src\n", "Opening of b.htm Failed"},
      {"page cannot be emptied: the new page that the run made is removed",
       [](const fs::path &d) { write_file(d / "s.c", source); }, "s.c\n", "Opening of s.htm Failed",
       Input::pipe, true},
      {"page cannot be created",
       [](const fs::path &d) {
         write_file(d / "c.src", source);
         fs::create_directory(d / "c.htm");
       },
       "c.src\n", "Opening of c.htm Failed"},
      {"page write fails (full disk)",
       [](const fs::path &d) {
         write_file(d / "full.src", source);
         fs::create_symlink("/dev/full", d / "full.htm");
       },
       "full.src\n", "Writing of full.htm Failed"},
      {"endless source and a full device as its page",
       [](const fs::path &d) {
         fs::create_symlink("/dev/zero", d / "z");
         fs::create_symlink("/dev/full", d / "z.htm");
       },
       "z\n", "Writing of z.htm Failed"},
      {"name longer than 29 characters, its first 29 naming a file",
       [](const fs::path &d) {
         write_file(d / "bbbbbbbbbbbbbbbbbbbbbbbbbbbbb", source);
         write_file(d / "bbbbbbbbbbbbbbbbbbbbbbbbbbbbb.c", source);
       },
       "bbbbbbbbbbbbbbbbbbbbbbbbbbbbb.c\n", "Opening of bbbbbbbbbbbbbbbbbbbbbbbbbbbbb Failed"},
      {"endless line with no line end", [](const fs::path &) {}, "",
       "Opening of " + std::string(29, '\0') + " Failed", Input::endless},
      {"NUL byte in the name", [](const fs::path &d) { write_file(d / "src.c", source); },
       std::string("src.c\0<b>x\n", 11), std::string("Opening of src.c\0<b>x Failed", 28)},
      {"read error at the prompt part way through the name",
       [](const fs::path &d) {
         write_file(d / "not", source);
         write_file(d / "not.htm", "an old page that was not named");
       },
       "not", "Opening of not Failed", Input::nonblocking_pipe},
      {"write error in the header: the source is not read",
       [](const fs::path &d) {
         fs::create_symlink("/proc/self/mem", d / "both.src");
         fs::create_symlink("/dev/full", d / "both.htm");
       },
       "both.src\n", "Writing of both.htm Failed"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // An emulated tool makes this machine's system calls for the target's: a filter of the
    // target's calls would stop the wrong ones (and qemu-user lets no program set one).
    if (row.emptying_fails && !why_calls_cannot_be_filtered().empty()) {
      std::cout << "not run: " << why_calls_cannot_be_filtered() << ": " << row.what << "\n";
      continue;
    }
    Scratch scratch;
    row.setup(scratch.dir());
    const auto before = snapshot(scratch.dir());
    Start how;
    how.input = row.input;
    how.emptying_fails = row.emptying_fails;
    how.typed_ahead = row.typed; // all there before the first read, which cannot wait for it
    Tool tool = start(scratch.dir(), how);
    if (row.typed.empty())
      close_input(tool);
    EXPECT_EQ(wait_exit(tool), failure_exit);
    EXPECT_EQ(tool.output, prompt + row.message + "\n");
    EXPECT_EQ(snapshot(scratch.dir()), before);
  }
}

// Every source is endless: a tool that read on after the failed write would never end.
TEST(Run, WritePastSizeLimitOrIntoClosedPipeFailsWithoutSignal) {
  struct Row {
    const char *what;
    std::string unit; // the source is unit over and over
  };
  // The page's buffer fills with each line and its line break before the line end, so that its
  // line end is the byte that writes it out.
  const std::string line_break(PAGE_LINE_END, std::strlen(PAGE_LINE_END) - 1);
  const std::string full_buffer_line =
      std::string(stream_buffer_size() - line_break.size(), 'x') + "\n";
  const std::vector<Row> rows = {
      {"NUL bytes, copied as they are", std::string(1, '\0')},
      {"write fails inside &amp;", "&"},
      {"write fails inside &lt;", "<"},
      {"write fails inside &gt;", ">"},
      {"write fails at the flush after a line end", "x\n"},
      {"write fails at the line end of a full buffer", full_buffer_line},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Scratch scratch;
    ASSERT_EQ(mkfifo((scratch / "big.src").c_str(), 0600), 0);
    const pid_t feeder = feed_endlessly(scratch / "big.src", row.unit);
    // The header fits under the limit; the body soon goes past it.
    Tool tool = start(scratch.dir(), {022, 1024});
    send(tool, "big.src\n");
    EXPECT_EQ(wait_exit(tool), failure_exit);
    EXPECT_EQ(tool.output, prompt + "Writing of big.htm Failed\n");
    kill(feeder, SIGKILL);
    waitpid(feeder, nullptr, 0);
  }

  // The page is a FIFO whose reader takes a little and leaves while the tool still writes.
  Scratch scratch;
  ASSERT_EQ(mkfifo((scratch / "fifo.htm").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", scratch / "fifo.src");
  // Opened without waiting for the tool, and not inherited by it: once this reader leaves, the
  // page has none.
  int reader = open((scratch / "fifo.htm").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  Tool tool = start(scratch.dir());
  send(tool, "fifo.src\n");
  pollfd p{reader, POLLIN, 0};
  char some[100];
  EXPECT_EQ(poll(&p, 1, exit_timeout_ms), 1);
  EXPECT_GT(read(reader, some, sizeof some), 0);
  close(reader);
  EXPECT_EQ(wait_exit(tool), failure_exit);
  EXPECT_EQ(tool.output, prompt + "Writing of fifo.htm Failed\n");
}

TEST(Run, FailedLastWriteAtCloseIsReportedAfterThePause) {
  Scratch scratch;
  write_file(scratch / "last.src", source);
  const rlim_t all_but_last_byte = page_of(source, "last.src").size() - 1;
  Tool tool = start(scratch.dir(), {022, all_but_last_byte});
  send(tool, "last.src\n");
  read_until(tool, "results \n");
  send(tool, "1\n");
  EXPECT_EQ(wait_exit(tool), failure_exit);
  EXPECT_EQ(tool.output, prompt + "Scope analysed\nPlease view last.htm To see the results \n"
                                  "Writing of last.htm Failed\n");
}

TEST(Run, LostConsoleEndsWithFailureAfterWholePage) {
  struct Row {
    const char *what;
    Console console;
  };
  const std::vector<Row> rows = {
      {"standard output on a full device", Console::full_device},
      {"standard output a pipe with no reader", Console::closed_pipe},
      {"standard output closed", Console::closed},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Scratch scratch;
    write_file(scratch / "scan.src", source);
    Tool tool = start(scratch.dir(), {022, RLIM_INFINITY, row.console});
    send(tool, "scan.src\n1\n");
    EXPECT_EQ(wait_exit(tool), failure_exit);
    EXPECT_EQ(mask_colours(read_file(scratch / "scan.htm")),
              mask_colours(page_of(source, "scan.src")));
    EXPECT_EQ(read_file(scratch / "scan.src"), source);
  }
}

TEST(Run, FailedReadIsReportedAndPageKeepsWhatWasWritten) {
  const std::string page = page_of("", "mem.src");
  const std::string header = page.substr(0, page.find(PAGE_RULE));
  struct Row {
    const char *what;
    rlim_t size_limit;
    std::string page;
  };
  const std::vector<Row> rows = {
      {"footer written after the failed read", RLIM_INFINITY, page},
      // The header just fits: the footer's write fails after the read has.
      {"read error reported before the write error after it", header.size(), header},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Scratch scratch;
    // A process cannot read its own memory at address 0: the first read fails.
    fs::create_symlink("/proc/self/mem", scratch / "mem.src");
    Tool tool = start(scratch.dir(), {022, row.size_limit});
    send(tool, "mem.src\n");
    EXPECT_EQ(wait_exit(tool), failure_exit);
    EXPECT_EQ(tool.output, prompt + "Reading of mem.src Failed\n");
    EXPECT_EQ(read_file(scratch / "mem.htm"), row.page);
  }
}

TEST(Run, LastPageTextReachesFileOnlyAfterThePause) {
  Scratch scratch;
  write_file(scratch / "scan.src", source);
  Tool tool = start(scratch.dir());
  send(tool, "scan.src\n");
  read_until(tool, "results \n");
  // Nothing closing has been typed yet, so the tool is still at its pause.
  const std::string page = page_of(source, "scan.src");
  const std::string last_text = PAGE_END;
  EXPECT_EQ(mask_colours(read_file(scratch / "scan.htm")),
            mask_colours(page.substr(0, page.size() - last_text.size())));
  send(tool, "\n\n  \nx\n");
  EXPECT_EQ(wait_exit(tool), 0);
  EXPECT_EQ(mask_colours(read_file(scratch / "scan.htm")), mask_colours(page));
}

TEST(Run, NewPageGetsMode0664UnderFileCreationMask) {
  struct Row {
    mode_t mask;
    fs::perms perms;
  };
  using p = fs::perms;
  const std::vector<Row> rows = {
      {002, p::owner_read | p::owner_write | p::group_read | p::group_write | p::others_read},
      {022, p::owner_read | p::owner_write | p::group_read | p::others_read},
      {000, p::owner_read | p::owner_write | p::group_read | p::group_write | p::others_read},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.mask);
    Scratch scratch;
    write_file(scratch / "scan.src", source);
    Tool tool = start(scratch.dir(), {row.mask});
    send(tool, "scan.src\n1\n");
    EXPECT_EQ(wait_exit(tool), 0);
    EXPECT_EQ(fs::status(scratch / "scan.htm").permissions(), row.perms);
  }
}

TEST(Run, ColoursComeFromGeneratorSeededWithClockInSeconds) {
  Scratch scratch;
  const std::string blocks = "f() {\n  g() { h(); }\n  { }\n}\n";
  write_file(scratch / "blocks.src", blocks);
  const std::time_t before = std::time(nullptr);
  Tool tool = start(scratch.dir());
  send(tool, "blocks.src\n1\n");
  EXPECT_EQ(wait_exit(tool), 0);
  const std::time_t after = std::time(nullptr);
  const std::string page = read_file(scratch / "blocks.htm");
  bool seeded_with_clock = false;
  for (std::time_t second = before; second <= after; ++second) {
    std::srand(static_cast<unsigned>(second));
    seeded_with_clock = seeded_with_clock || page == page_of(blocks, "blocks.src");
  }
  EXPECT_TRUE(seeded_with_clock) << colours_of(page);
}

// A run still at its closing wait writes its last text after another run has rewritten the page.
TEST(Run, LastTextWrittenLateLeavesALaterPageWhole) {
  std::string longer;
  for (int i = 0; i < 20; ++i)
    longer += source;
  struct Row {
    const char *what;
    std::string later_source;
  };
  const std::vector<Row> rows = {
      {"the later page is shorter", "x;\n"},
      {"the later page is longer", longer},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Scratch scratch;
    write_file(scratch / "s.c", source);
    Tool first = start(scratch.dir());
    send(first, "s.c\n");
    read_until(first, "results \n");
    write_file(scratch / "s.c", row.later_source);
    Tool later = start(scratch.dir());
    send(later, "s.c\n1\n");
    EXPECT_EQ(wait_exit(later), 0);
    send(first, "1\n");
    EXPECT_EQ(wait_exit(first), 0);
    EXPECT_EQ(mask_colours(read_file(scratch / "s.htm")),
              mask_colours(page_of(row.later_source, "s.c") + PAGE_END));
  }
}

TEST(Run, RefusedLongLineAtATerminalIsReadToItsEnd) {
  const std::string no_terminal = why_no_terminal();
  if (!no_terminal.empty())
    GTEST_SKIP() << no_terminal;
  Scratch scratch;
  const std::string line = std::string(1100, 'x') + ".c\n";
  Tool tool = start(scratch.dir(), {022, RLIM_INFINITY, Console::pipe, Input::terminal});
  send(tool, line + "echo rest\n");
  EXPECT_EQ(wait_exit(tool), failure_exit);
  EXPECT_EQ(tool.output, prompt + "Opening of " + line.substr(0, 29) + " Failed\n");
  // The next line typed stays for the console's next reader, and nothing of the refused one.
  EXPECT_EQ(tool.left_on_terminal, "echo rest\n");
}

TEST(Run, PageThatIsTheConsolesOwnFileIsRefused) {
  struct Row {
    std::string console_file;
    int status;
    std::string console_text;
  };
  const std::vector<Row> rows = {
      {"s.htm", failure_exit, prompt + "Opening of s.htm Failed\n"},
      {"log.txt", 0, prompt + "Scope analysed\nPlease view s.htm To see the results \n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.console_file);
    Scratch scratch;
    write_file(scratch / "s.c", source);
    Tool tool = start(scratch.dir(), {022, RLIM_INFINITY, Console::file, Input::pipe, "s.c\n1\n",
                                      row.console_file});
    EXPECT_EQ(wait_exit(tool), row.status);
    EXPECT_EQ(read_file(scratch / row.console_file), row.console_text);
    EXPECT_EQ(read_file(scratch / "s.c"), source);
  }
}

// A memory file sealed against shrinking, reached as a link through /proc.
TEST(Run, PageThatCannotBeEmptiedIsRefusedUntouched) {
  Scratch scratch;
  const std::string old_page = "an old page that cannot shrink";
  int sealed = memfd_create("sealed-page", MFD_ALLOW_SEALING);
  ASSERT_GE(sealed, 0);
  ASSERT_EQ(write(sealed, old_page.data(), old_page.size()), static_cast<ssize_t>(old_page.size()));
  ASSERT_EQ(fcntl(sealed, F_ADD_SEALS, F_SEAL_SHRINK), 0);
  write_file(scratch / "s.c", source);
  fs::create_symlink("/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(sealed),
                     scratch / "s.htm");
  Tool tool = start(scratch.dir());
  send(tool, "s.c\n1\n");
  EXPECT_EQ(wait_exit(tool), failure_exit);
  EXPECT_EQ(tool.output, prompt + "Opening of s.htm Failed\n");
  std::string kept(100, '\0');
  kept.resize(std::max<ssize_t>(pread(sealed, kept.data(), kept.size(), 0), 0));
  EXPECT_EQ(kept, old_page);
  close(sealed);
}

// Files on two fresh memory file systems: on each the first file made is numbered 2, the next 3.
TEST(Run, PageIsTheSourceOnlyWhenDeviceAndNumberBothMatch) {
  if (!private_mount_namespace())
    GTEST_SKIP() << own_mounts_needed;
  struct Row {
    const char *what;
    std::vector<std::string> made_in_order;
    std::string typed;
    bool same_device;
    int page_number_against_source; // -1 below, 0 the same, 1 above
  };
  // "one" and "two" are the two file systems; s.c and s.htm in the folder link to files there.
  const std::vector<Row> rows = {
      {"page numbered below the source", {"one/s.htm", "one/s.c"}, "one/s.c", true, -1},
      {"page numbered above the source", {"one/s.c", "one/s.htm"}, "one/s.c", true, 1},
      {"page on the other device, same number", {"one/s.c", "two/s.htm"}, "s.c", false, 0},
      {"page on the other device the other way, same number",
       {"two/s.c", "one/s.htm"},
       "s.c",
       false,
       0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Scratch scratch;
    const std::vector<fs::path> mounted = mount_memory(scratch.dir(), {"one", "two"});
    EXPECT_EQ(mounted.size(), 2u) << "cannot mount a memory file system";
    struct stat page_st {
    }, source_st{};
    for (const std::string &made : row.made_in_order) {
      const bool is_page = made.substr(made.size() - 3) == "htm";
      write_file(scratch / made, is_page ? "old page" : source);
      stat((scratch / made).c_str(), is_page ? &page_st : &source_st);
      if (row.typed == "s.c")
        fs::create_symlink(made, scratch / fs::path(made).filename());
    }
    // What the row is about holds of the files made for it.
    EXPECT_EQ(page_st.st_dev == source_st.st_dev, row.same_device);
    EXPECT_EQ((page_st.st_ino > source_st.st_ino) - (page_st.st_ino < source_st.st_ino),
              row.page_number_against_source);
    Tool tool = start(scratch.dir());
    send(tool, row.typed + "\n1\n");
    EXPECT_EQ(wait_exit(tool), 0);
    EXPECT_EQ(mask_colours(read_file(scratch / page_name(row.typed))),
              mask_colours(page_of(source, row.typed)));
    for (const fs::path &point : mounted)
      umount(point.c_str());
  }
}

// Runs of one page that overlap: started together, with their names typed at the same moment.
namespace {
// Returns a source of count lines, each holding a block, that no other tag's source matches.
std::string numbered_blocks(int count, const std::string &tag) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += "  if (" + tag + " < " + std::to_string(i) + ") { " + tag + "++; }\n";
  return text;
}

// Tells whether page is one of whole_pages, alone or followed by the other run's last text.
bool one_whole_page(const std::string &page, const std::vector<std::string> &whole_pages) {
  const std::string late_last_text = PAGE_END;
  return std::any_of(whole_pages.begin(), whole_pages.end(), [&](const std::string &whole) {
    return page == whole || page == whole + late_last_text;
  });
}
} // namespace

TEST(Run, OverlappingRunsOfOnePageLeaveOneRunsWholePage) {
  constexpr int pairs_per_row = 20;
  constexpr int long_source_lines = 2500;
  const std::string long_a = numbered_blocks(long_source_lines, "a");
  const std::string long_b = numbered_blocks(long_source_lines, "b");
  struct Row {
    const char *what;
    std::string first_name, first_source, second_name, second_source;
  };
  const std::vector<Row> rows = {
      {"one long source twice", "s.c", long_a, "s.c", long_a},
      {"two long sources of one stem", "s.c", long_a, "s.h", long_b},
      {"a short and a long source of one stem", "s.c", source, "s.h", long_b},
      {"two short sources of one stem", "s.c", source, "s.h", "x;\n"},
  };
  const std::string done = "Scope analysed\nPlease view s.htm To see the results \n";
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Scratch scratch;
    write_file(scratch / row.first_name, row.first_source);
    write_file(scratch / row.second_name, row.second_source);
    const std::vector<std::string> whole_pages = {
        mask_colours(page_of(row.first_source, row.first_name)),
        mask_colours(page_of(row.second_source, row.second_name))};
    int mixed = 0;
    for (int pair = 0; pair < pairs_per_row; ++pair) {
      Tool first = start(scratch.dir());
      Tool second = start(scratch.dir());
      // Both wait for their names now.
      read_until(first, prompt);
      read_until(second, prompt);
      send(first, row.first_name + "\n1\n");
      send(second, row.second_name + "\n1\n");
      EXPECT_EQ(wait_exit(first), 0);
      EXPECT_EQ(wait_exit(second), 0);
      EXPECT_EQ(first.output, prompt + done);
      EXPECT_EQ(second.output, prompt + done);
      mixed += !one_whole_page(mask_colours(read_file(scratch / "s.htm")), whole_pages);
    }
    EXPECT_EQ(mixed, 0) << "pages mixed from both runs, of " << pairs_per_row << " pairs";
  }
}

// The page's lock made to fail as file systems fail it.
TEST(Run, PageLockFailureRefusesThePageUnlessLocksAreNotKept) {
  // The lock's failure is made by a system-call filter.
  const std::string no_filter = why_calls_cannot_be_filtered();
  if (!no_filter.empty())
    GTEST_SKIP() << no_filter;
  struct Row {
    const char *what;
    int lock_error;
    bool old_page;
    bool written;
  };
  const std::vector<Row> rows = {
      {"no locks kept (NFS without its lock daemon)", ENOLCK, true, true},
      {"locks not supported", EOPNOTSUPP, false, true},
      {"lock failed: an old page is left untouched", EIO, true, false},
      {"lock failed: the new page that the run made is removed", EIO, false, false},
  };
  const std::string old_page = "an old page";
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Scratch scratch;
    write_file(scratch / "s.c", source);
    if (row.old_page)
      write_file(scratch / "s.htm", old_page);
    const auto before = snapshot(scratch.dir());
    Start how;
    how.lock_error = row.lock_error;
    Tool tool = start(scratch.dir(), how);
    send(tool, "s.c\n1\n");
    if (row.written) {
      EXPECT_EQ(wait_exit(tool), 0);
      EXPECT_EQ(tool.output, prompt + "Scope analysed\nPlease view s.htm To see the results \n");
      EXPECT_EQ(mask_colours(read_file(scratch / "s.htm")), mask_colours(page_of(source, "s.c")));
    } else {
      EXPECT_EQ(wait_exit(tool), failure_exit);
      EXPECT_EQ(tool.output, prompt + "Opening of s.htm Failed\n");
      EXPECT_EQ(snapshot(scratch.dir()), before);
    }
  }
}

TEST(Run, FilesOfTwoGibibytesOrMoreAreOpened) {
  constexpr rlim_t size_limit = 1024;
  struct Row {
    const char *what;
    void (*setup)(const fs::path &dir);
    std::string typed;
    rlim_t size_limit;
    int status;
    std::string said;
    std::string page_name;
    std::string page;
  };
  const std::vector<Row> rows = {
      {"source of 2 GiB and more, read until the page reaches the file-size limit",
       [](const fs::path &d) { write_past_small_file_max(d / "big.c", "}"); }, "big.c\n",
       size_limit, failure_exit, prompt + "Writing of big.htm Failed\n", "big.htm",
       page_of(std::string(size_limit, '\0'), "big.c").substr(0, size_limit)},
      {"page of 2 GiB and more, emptied and written anew",
       [](const fs::path &d) {
         write_file(d / "s.c", source);
         write_past_small_file_max(d / "s.htm", "an old page");
       },
       "s.c\n1\n", RLIM_INFINITY, 0,
       prompt + "Scope analysed\nPlease view s.htm To see the results \n", "s.htm",
       page_of(source, "s.c")},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Scratch scratch;
    row.setup(scratch.dir());
    Start how;
    how.size_limit = row.size_limit;
    how.typed_ahead = row.typed;
    Tool tool = start(scratch.dir(), how);
    EXPECT_EQ(wait_exit(tool), row.status);
    EXPECT_EQ(tool.output, row.said);
    EXPECT_EQ(mask_colours(read_start(scratch / row.page_name, row.page.size() + 1)),
              mask_colours(row.page));
  }
}

// Once the tool has written the page's header and waits for its source, the test makes the rest
// of the page's first 2^31 - 16 bytes a hole, so that the tool's writes cross 2^31 bytes without
// filling a disk.
TEST(Run, PageIsWrittenPastTwoGibibytes) {
  constexpr long long hole = small_file_max - 15;
  constexpr long long past = 1 << 16;
  constexpr rlim_t size_limit = small_file_max + 1 + past;
  // Each "<" is written as "&lt;": the source's bytes reach past the limit four times over.
  const std::string whole = page_of(std::string(past, '<'), "amp.src");
  const std::string header = whole.substr(0, whole.find("&lt;"));
  Scratch scratch;
  const fs::path page = scratch / "amp.htm";
  ASSERT_EQ(mkfifo((scratch / "amp.src").c_str(), 0600), 0);
  write_file(page, "an old page");
  const int changes = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(changes, 0);
  ASSERT_GE(inotify_add_watch(changes, page.c_str(), IN_MODIFY), 0);
  // Open for reading too, so that neither this open nor the tool's waits for the other side.
  const int held_open = open((scratch / "amp.src").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held_open, 0);
  Tool tool = start(scratch.dir(), {022, size_limit});
  send(tool, "amp.src\n");
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(exit_timeout_ms);
  char events[4096];
  pollfd changed{changes, POLLIN, 0};
  while (fs::file_size(page) != header.size() && poll(&changed, 1, ms_left(deadline)) == 1 &&
         read(changes, events, sizeof events) > 0) {
  }
  close(changes);
  ASSERT_EQ(fs::file_size(page), header.size()) << "the header was not written";
  EXPECT_EQ(truncate(page.c_str(), hole), 0);
  const pid_t feeder = feed_endlessly(scratch / "amp.src", "<");
  close(held_open);
  EXPECT_EQ(wait_exit(tool), failure_exit);
  EXPECT_EQ(tool.output, prompt + "Writing of amp.htm Failed\n");
  kill(feeder, SIGKILL);
  waitpid(feeder, nullptr, 0);
  EXPECT_EQ(fs::file_size(page), size_limit);
  std::ifstream written(page, std::ios::binary);
  std::string start(header.size(), '\0'), body(size_limit - hole, '\0');
  written.read(start.data(), start.size());
  written.seekg(hole);
  written.read(body.data(), body.size());
  body.resize(written.gcount());
  EXPECT_EQ(start, header);
  // Compared whole, shown in part: the body is 64 KiB.
  EXPECT_TRUE(body == whole.substr(header.size(), size_limit - hole))
      << body.size() << " bytes from " << hole << ", starting " << body.substr(0, 40);
}

// An overlay file system with xino=on whose layers are on two file systems numbers the files of
// its lower layer past 2^32; its upper layer's new files keep their small numbers.
TEST(Run, FilesNumberedPast32BitsAreOpened) {
  if (!private_mount_namespace())
    GTEST_SKIP() << own_mounts_needed;
  struct Row {
    const char *what;
    std::vector<std::string> lower; // files of the lower layer, the rest made through the overlay
    std::string numbered_past_32_bits;
  };
  const std::vector<Row> rows = {
      {"source numbered past 2^32", {"s.c"}, "s.c"},
      {"page numbered past 2^32, emptied and written anew", {"s.htm"}, "s.htm"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Scratch scratch;
    std::vector<fs::path> mounted = mount_memory(scratch.dir(), {"lower", "upper"});
    ASSERT_EQ(mounted.size(), 2u) << "cannot mount a memory file system";
    fs::create_directory(scratch / "upper/files");
    fs::create_directory(scratch / "upper/work");
    for (const std::string &name : row.lower)
      write_file(scratch / "lower" / name, name == "s.c" ? source : "an old page");
    fs::create_directory(scratch / "o");
    const std::string options = "lowerdir=" + (scratch / "lower").string() +
                                ",upperdir=" + (scratch / "upper/files").string() +
                                ",workdir=" + (scratch / "upper/work").string() + ",xino=on";
    if (mount("none", (scratch / "o").c_str(), "overlay", 0, options.c_str()) != 0) {
      for (const fs::path &point : mounted)
        umount(point.c_str());
      GTEST_SKIP() << "cannot mount an overlay file system with xino=on: " << std::strerror(errno);
    }
    mounted.push_back(scratch / "o");
    if (!fs::exists(scratch / "o/s.c"))
      write_file(scratch / "o/s.c", source);
    // What the row is about holds of the file made for it, asked in 64 bits by any build.
    struct statx numbered {};
    EXPECT_EQ(statx(AT_FDCWD, (scratch / "o" / row.numbered_past_32_bits).c_str(), 0, STATX_INO,
                    &numbered),
              0);
    EXPECT_GT(numbered.stx_ino, 0xffffffffull);
    Tool tool = start(scratch / "o");
    send(tool, "s.c\n1\n");
    EXPECT_EQ(wait_exit(tool), 0);
    EXPECT_EQ(tool.output, prompt + "Scope analysed\nPlease view s.htm To see the results \n");
    EXPECT_EQ(mask_colours(read_file(scratch / "o/s.htm")), mask_colours(page_of(source, "s.c")));
    std::reverse(mounted.begin(), mounted.end());
    for (const fs::path &point : mounted)
      umount(point.c_str());
  }
}

// The tool's clock stands at a time past 2038-01-19 03:14:07, the last second that 32-bit clocks
// can hold (tests/fixed_clock.cpp).
TEST(Run, ColoursFollowTheClockPast2038) {
  if (*FIXED_CLOCK_PATH == '\0')
    GTEST_SKIP() << "the tool is linked statically, and no qemu-user for its CPU or no compiler "
                    "for this machine was found to run it with a fixed clock";
  struct Row {
    const char *what;
    long long seconds;
  };
  const std::vector<Row> rows = {
      {"2038-01-19 03:14:08", 2147483648LL},
      {"2100-01-01 00:00:00", 4102444800LL},
  };
  const std::string blocks = "f() {\n  g() { h(); }\n  { }\n}\n";
  std::vector<std::string> colours;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Scratch scratch;
    write_file(scratch / "blocks.src", blocks);
    Start how;
    how.fixed_clock = std::to_string(row.seconds);
    how.typed_ahead = "blocks.src\n1\n";
    Tool tool = start(scratch.dir(), how);
    EXPECT_EQ(wait_exit(tool), 0);
    const std::string page = read_file(scratch / "blocks.htm");
    std::srand(static_cast<unsigned>(row.seconds));
    EXPECT_EQ(page, page_of(blocks, "blocks.src"));
    colours.push_back(colours_of(page));
  }
  EXPECT_NE(colours[0], colours[1]);
}
