// The run tests' driver: starts the built tool in a scratch folder as a user at a console would,
// through real pipes and files, and reads what it says and leaves behind. Its process, pipe and
// file calls are the platform's own (tool_driver_posix.cpp, tool_driver_windows.cpp); what the
// build knows of the tool comes from tests/CMakeLists.txt; the cases are in run_*_test.cpp. A
// case whose mechanism the platform lacks asks why_cannot_start (or the like) and skips.
#pragma once

#include "console_texts.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Whether TOOL_PATH starts the tool through an emulator (a cross build's).
constexpr bool tool_emulated = TOOL_EMULATED;
// Whether the tool is linked statically, so that no library can be loaded into it.
constexpr bool tool_static = TOOL_STATIC;

// Whether the tool is built for Windows: rows that only one platform can run name it.
extern const bool target_windows;
// The line end that the tool writes on its console and in its page: "\n", or "\r\n" on Windows.
extern const char *const line_end;
// The tool's failure status, -1, as its parent reads it: 255 on POSIX systems.
extern const int failure_exit;
// The error of a file that a network file system no longer knows, ESTALE; 0 where there is none.
extern const int stale_file_error;

// Returns text with each "\n" written as the tool writes it (line_end).
std::string with_line_ends(const std::string &text);
// Returns text as a line of the console.
inline std::string line(const std::string &text) {
  return text + line_end;
}
// What a run says: its prompt, once page is written, before it waits for page's lock, and when
// it cannot open (CONSOLE_OPENING), read or write the file named name.
inline const std::string prompt = line(CONSOLE_PROMPT);
inline std::string said_done(const std::string &page) {
  return line(CONSOLE_ANALYSED) + line(CONSOLE_VIEW + page + CONSOLE_VIEW_END);
}
inline std::string said_waiting(const std::string &page) {
  return line(CONSOLE_WAITING + page + CONSOLE_WAITING_END);
}
inline std::string said_failed(const char *what, const std::string &name) {
  return line(what + name + CONSOLE_FAILED);
}

// How long a run of the tool may take before its test fails.
constexpr int exit_timeout_ms = 10000;
// A small source with a nested block and the characters that the page escapes.
inline const std::string source = "int main() {\n  if (a < b && c > d) { return 1; }\n}\n";
// The largest size that a file can reach where file offsets have 32 bits: 2^31 - 1 bytes.
constexpr long long small_file_max = 0x7fffffff;
// No file-size limit: Start's default.
constexpr std::uint64_t no_size_limit = ~std::uint64_t{0};

// Where the tool's standard output goes: a file is Start's console_file, made anew as a shell's
// ">" makes it.
enum class Console { pipe, full_device, closed_pipe, closed, file };

// Where the tool's standard input comes from: a pipe, one that does not wait for its writer,
// a terminal (a pseudo-terminal in canonical mode, without echo), or endless NUL bytes.
enum class Input { pipe, nonblocking_pipe, terminal, endless };

// How the tool is started; a test sets the fields it needs by name.
struct Start {
  unsigned mask = 022;                      // file-creation mask
  std::uint64_t size_limit = no_size_limit; // file-size limit
  Console console = Console::pipe;
  Input input = Input::pipe;
  std::string typed_ahead = "";  // written to its input before it starts
  std::string console_file = ""; // in its folder, for Console::file
  bool emptying_fails = false;   // every ftruncate fails, as on a file that refuses to shrink
  int lock_error = 0; // where not 0, every lock of a file in folder_whose_locks_fail fails so
  std::string fixed_clock = ""; // seconds since 1970 that its clock stands at; "": the real one
  int close_error = 0;     // where not 0, the close of its page, and of any later file, fails so
  int late_lock_error = 0; // where not 0, every lock after its first release fails so
  bool stops_after_unlock = false; // it stops itself after each release, until SIGCONT
  bool statx_refused = false;      // statx fails with EPERM, as in older containers' sandboxes
  bool clock_refused = false;      // with fixed_clock under qemu-user: time()'s clock call fails so
};

// A running tool: its process (an id on POSIX systems, a handle on Windows), the write end of
// its standard input, the read end of its output (-1 where its output goes elsewhere), and the
// terminal it reads from (-1 for a pipe).
struct Tool {
  std::intptr_t pid = -1;
  std::intptr_t in = -1;
  std::intptr_t out = -1;
  int terminal = -1;
  std::string output;
  std::string left_on_terminal;
};

// Returns why the tool cannot be started as how says on this machine (a mechanism that the
// platform, the build or this machine lacks), or "" where it can.
std::string why_cannot_start(const Start &how);

// Starts the tool in dir as a shell would: every signal at its default action.
Tool start(const fs::path &dir, const Start &how = {});

// Starts the program that holds a page's lock (hold_page_lock.cpp) in dir on the page named
// page: it says "locked" once it holds it, and releases it at a line on its input.
Tool start_lock_holder(const fs::path &dir, const std::string &page);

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

// Returns the time left until deadline, in whole milliseconds, 0 once it has passed.
int ms_left(std::chrono::steady_clock::time_point deadline);

// Returns the bytes that a user types for the name utf8 (UTF-8): the same on POSIX systems, in
// the ANSI code page on Windows; "" where that code page cannot write it.
std::string typed_form(const std::string &utf8);

// Returns the path of the file named utf8 (UTF-8) in dir.
fs::path in_folder(const fs::path &dir, const std::string &utf8);

// Returns why files here have no permission bits for a file-creation mask to clear, or "".
std::string why_no_file_modes();

// Devices that the tests link a source or a page to.
enum class Device {
  full,    // every write fails for lack of space (/dev/full)
  zero,    // endless NUL bytes (/dev/zero)
  no_read, // every read fails (a process's own memory at address 0, /proc/self/mem)
};

// Makes link a symbolic link to device; returns why it cannot, or "".
std::string link_to_device(const fs::path &link, Device device);

// Makes link a symbolic link to target (relative to the link's folder); returns why it cannot
// (a system that makes none), or "".
std::string symbolic_link(const std::string &target, const fs::path &link);

// Makes the file at path hold text and refuse to be made shorter until unpin(pin) for the pin
// returned: a memory file sealed against shrinking, linked from path, on POSIX systems (Linux);
// a file with a view of it mapped into this process on Windows. Returns -1 where it cannot.
std::intptr_t unshrinkable_file(const fs::path &path, const std::string &text);
void unpin(std::intptr_t pin);

// Returns the folder in dir where the lock of every file fails with Start's lock_error: dir
// itself on POSIX systems, whose tool's calls are filtered; on Windows under Wine, a folder
// named for the error, which the tests' Wine server refuses (failing_locks.cpp).
fs::path folder_whose_locks_fail(const fs::path &dir, int lock_error);

// A fresh, empty scratch folder for one test case, removed at the end of the case.
class Scratch {
public:
  Scratch();
  ~Scratch();
  const fs::path &dir() const {
    return dir_;
  }
  fs::path operator/(const std::string &name) const {
    return in_folder(dir_, name);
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

// Every entry of dir with its contents (the target, for a symbolic link, and at most the first
// MiB of a file), names in UTF-8.
std::map<std::string, std::string> snapshot(const fs::path &dir);

// Makes the file at path of a hole of small_file_max bytes (read as NUL bytes, taking no disk)
// followed by tail, whether or not this program has 64-bit file offsets.
void write_past_small_file_max(const fs::path &path, const std::string &tail);

#ifndef _WIN32
// POSIX systems alone (tool_driver_posix.cpp): what the cases that skip on Windows use.
#include <sys/types.h>

inline const char *const own_mounts_needed =
    "needs a mount namespace of its own in which / can be made private (root, outside a chroot)";

// Waits, for at most exit_timeout_ms, for the tool to stop itself; true once it has. A tool that
// ends instead is left for wait_exit.
bool wait_stop(const Tool &tool);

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
#endif
