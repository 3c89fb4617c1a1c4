// The run tests' driver: starts the built tool in a scratch folder as a user at a console would,
// through real pipes, files and a pseudo-terminal, and reads what it says and leaves behind. What
// the build knows of the tool comes from tests/CMakeLists.txt; the cases are in run_*_test.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace fs = std::filesystem;

// Whether TOOL_PATH starts the tool through an emulator (a cross build's).
constexpr bool tool_emulated = TOOL_EMULATED;
// Whether the tool is linked statically, so that no library can be loaded into it.
constexpr bool tool_static = TOOL_STATIC;

// What a run says: its prompt, once page is written, and before it waits for page's lock.
inline const std::string prompt = "Please enter a file name to anaylise\n";
inline std::string said_done(const std::string &page) {
  return "Scope analysed\nPlease view " + page + " To see the results \n";
}
inline std::string said_waiting(const std::string &page) {
  return "Waiting for " + page + ", which another run or program has locked\n";
}
// The tool's failure status, -1, as its parent reads it.
constexpr int failure_exit = 255;
// How long a run of the tool may take before its test fails.
constexpr int exit_timeout_ms = 10000;
// A small source with a nested block and the characters that the page escapes.
inline const std::string source = "int main() {\n  if (a < b && c > d) { return 1; }\n}\n";
// The largest size that a file can reach where file offsets have 32 bits: 2^31 - 1 bytes.
constexpr long long small_file_max = 0x7fffffff;
inline const char *const own_mounts_needed =
    "needs a mount namespace of its own in which / can be made private (root, outside a chroot)";

// Where the tool's standard output goes: a file is Start's console_file, made anew as a shell's
// ">" makes it.
enum class Console { pipe, full_device, closed_pipe, closed, file };

// Where the tool's standard input comes from: a pipe, one that does not wait for its writer,
// a terminal (a pseudo-terminal in canonical mode, without echo), or endless NUL bytes.
enum class Input { pipe, nonblocking_pipe, terminal, endless };

// How the tool is started; a test sets the fields it needs by name.
struct Start {
  mode_t mask = 022;                 // file-creation mask
  rlim_t size_limit = RLIM_INFINITY; // file-size limit
  Console console = Console::pipe;
  Input input = Input::pipe;
  std::string typed_ahead = "";  // written to its input before it starts
  std::string console_file = ""; // in its folder, for Console::file
  bool emptying_fails = false;   // every ftruncate fails, as on a file that refuses to shrink
  int lock_error = 0;            // where not 0, every flock fails with this error
  std::string fixed_clock = "";  // seconds since 1970 that its clock stands at; "": the real one
  int close_error = 0;     // where not 0, the close of its page, and of any later file, fails so
  int late_lock_error = 0; // where not 0, every lock after its first release fails so
  bool stops_after_unlock = false; // it stops itself after each release, until SIGCONT
  bool statx_refused = false;      // statx fails with EPERM, as in older containers' sandboxes
  bool clock_refused = false;      // with fixed_clock under qemu-user: time()'s clock call fails so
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

// Starts the tool in dir as a shell would: every signal at its default action.
Tool start(const fs::path &dir, const Start &how = {});

// Types text into the tool's input.
void send(Tool &tool, const std::string &text);

// Closes the tool's input: it reads the end of input next.
void close_input(Tool &tool);

// Reads the tool's output until it ends with text (with no text: until the tool closes it), for
// at most exit_timeout_ms; returns the output so far, also kept in tool.output.
std::string read_until(Tool &tool, const std::string &text = "");

// Waits, for at most exit_timeout_ms, for the tool to end without closing its input, so a tool
// that waits for more input fails the test instead of ending at the end of input; returns its
// exit status. What the tool left unread on its terminal is kept in left_on_terminal.
int wait_exit(Tool &tool);

// Waits, for at most exit_timeout_ms, for the tool to stop itself; true once it has. A tool that
// ends instead is left for wait_exit.
bool wait_stop(const Tool &tool);

// Returns the time left until deadline, in whole milliseconds, 0 once it has passed.
int ms_left(std::chrono::steady_clock::time_point deadline);

// Returns why no library can be loaded into the tool ahead of its C library (Start's
// late_lock_error and stops_after_unlock), or "" where one can.
std::string why_no_library_loads();

// Returns why this machine cannot filter the tool's system calls (Start's emptying_fails,
// lock_error and close_error), or "" where it can: some sandboxes refuse filters, and an emulated
// tool makes this machine's calls for the target's.
std::string why_calls_cannot_be_filtered();

// Returns why the tool cannot be started with statx refused (Start's statx_refused), or "" where
// it can: by a filter of this machine's, which also serves the calls of a tool under qemu-user.
std::string why_statx_cannot_be_refused();

// Returns why no pseudo-terminal can be opened here (Input::terminal), or "" where one can (a
// chroot may have no /dev/pts mounted).
std::string why_no_terminal();

// A fresh, empty scratch folder for one test case, removed at the end of the case.
class Scratch {
public:
  Scratch();
  ~Scratch();
  const fs::path &dir() const {
    return dir_;
  }
  fs::path operator/(const std::string &name) const {
    return dir_ / name;
  }

private:
  fs::path dir_;
};

// Returns the whole file at path.
std::string read_file(const fs::path &path);

// Returns the first bytes of the file at path, at most most of them: a file that should have
// been emptied may still hold gibibytes.
std::string read_start(const fs::path &path, std::size_t most);

// Makes the file at path hold text alone.
void write_file(const fs::path &path, const std::string &text);

// Waits, for at most exit_timeout_ms, until the file at path holds text; true once it does.
bool wait_until_file_holds(const fs::path &path, const std::string &text);

// Every entry of dir with its contents (the target, for a symbolic link).
std::map<std::string, std::string> snapshot(const fs::path &dir);

// Moves this process into a mount namespace of its own, in which mounts stay unseen outside;
// false where that is not allowed (own_mounts_needed says what it needs).
bool private_mount_namespace();

// Makes each named folder in dir and mounts a fresh memory file system on it; returns the
// folders mounted (the caller's mount namespace must allow it).
std::vector<fs::path> mount_memory(const fs::path &dir, std::initializer_list<const char *> names);

// Starts a process that writes unit to the FIFO at path over and over, for as long as it has a
// reader; returns its pid, for the caller to end.
pid_t feed_endlessly(const fs::path &path, const std::string &unit);

// The size of the buffer that glibc gives a stream on a new file in the scratch folders: their
// file system's block size, at most BUFSIZ.
std::size_t stream_buffer_size();

// Makes the file at path of a hole of small_file_max bytes (read as NUL bytes, taking no disk)
// followed by tail, whether or not this program has 64-bit file offsets.
void write_past_small_file_max(const fs::path &path, const std::string &tail);
