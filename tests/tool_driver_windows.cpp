// The run tests' driver (tool_driver.h) on Windows, natively or under Wine: processes started
// with pipes for their standard input and output, and files made for the cases.
#include "tool_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <windows.h>

const bool target_windows = true;
const char *const line_end = "\r\n";
const int stale_file_error = 0;
const int failure_exit = -1;

namespace {
// More than the tool ever writes to its console.
constexpr std::size_t max_output = 1 << 16;
// Each pipe's buffer: more than any text typed ahead.
constexpr DWORD pipe_size = 1 << 16;
// How often a pipe without a way to wait on it is looked at.
constexpr auto look_again = std::chrono::milliseconds(5);
// Set where the tests' Wine server fails the locks of the files below a folder named
// locks_fail_in followed by an error number (tests/failing_locks.cpp).
constexpr const char *failing_locks_server = "FAILING_LOCKS_SERVER";
constexpr const char *locks_fail_in = "lock-error-";

// Returns the handle that a Tool's field holds.
HANDLE handle_of(std::intptr_t value) {
  return reinterpret_cast<HANDLE>(value);
}

// Returns the Windows path of program: under Wine, a path of the Unix side is on drive Z:, the
// Unix root.
std::wstring windows_path(const std::string &program) {
  fs::path path = fs::u8path(program.front() == '/' ? "Z:" + program : program);
  return path.make_preferred().wstring();
}

// Writes NUL bytes into the pipe in until it has no reader, then closes it.
void feed_endlessly(HANDLE in) {
  const std::string zeros(pipe_size, '\0');
  DWORD written = 0;
  while (WriteFile(in, zeros.data(), pipe_size, &written, nullptr)) {
  }
  CloseHandle(in);
}

// Starts program, with argument where it is not empty, in dir as how says.
Tool launch(const std::string &program, const std::string &argument, const fs::path &dir,
            const Start &how) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE in_read, in_write, out_read, out_write;
  if (!CreatePipe(&in_read, &in_write, &inherited, pipe_size) ||
      !CreatePipe(&out_read, &out_write, &inherited, pipe_size)) {
    std::fprintf(stderr, "CreatePipe: error %lu\n", GetLastError());
    std::abort();
  }
  // This side's ends stay here: the tool's input ends when this side closes it.
  SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  DWORD written = 0;
  if (!how.typed_ahead.empty() &&
      !WriteFile(in_write, how.typed_ahead.data(), static_cast<DWORD>(how.typed_ahead.size()),
                 &written, nullptr))
    std::abort();
  HANDLE console = out_write;
  if (how.console == Console::closed)
    console = nullptr;
  if (how.console == Console::file)
    console = CreateFileW(in_folder(dir, how.console_file).wstring().c_str(), GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (console == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot make %s: error %lu\n", how.console_file.c_str(), GetLastError());
    std::abort();
  }
  if (how.console != Console::pipe) {
    CloseHandle(out_read);
    out_read = nullptr;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read;
  startup.hStdOutput = console;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  const std::wstring path = windows_path(program);
  std::wstring command = L"\"" + path + L"\"";
  if (!argument.empty())
    command += L" \"" + fs::u8path(argument).wstring() + L"\"";
  const std::wstring folder = dir.wstring();
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      folder.c_str(), &startup, &process)) {
    std::fprintf(stderr, "cannot start %s: error %lu\n", program.c_str(), GetLastError());
    std::abort();
  }
  CloseHandle(process.hThread);
  CloseHandle(in_read);
  CloseHandle(out_write);
  if (how.console == Console::file)
    CloseHandle(console);
  Tool tool;
  tool.pid = reinterpret_cast<std::intptr_t>(process.hProcess);
  tool.in = reinterpret_cast<std::intptr_t>(in_write);
  tool.out = out_read == nullptr ? -1 : reinterpret_cast<std::intptr_t>(out_read);
  if (how.input == Input::endless) {
    std::thread(feed_endlessly, in_write).detach();
    tool.in = -1;
  }
  return tool;
}
} // namespace

std::string why_cannot_start(const Start &how) {
  if (how.size_limit != no_size_limit)
    return "Windows sets no file-size limit on a process";
  if (how.console == Console::full_device)
    return "Windows has no device that is always full";
  if (how.input == Input::nonblocking_pipe)
    return "Windows gives a process no pipe that refuses a read for want of data";
  if (how.input == Input::terminal)
    return "Windows has no pseudo-terminal that the driver can start the tool on";
  if (how.emptying_fails || how.close_error != 0)
    return "Windows lets no program refuse the tool's calls";
  if (how.lock_error != 0 && std::getenv(failing_locks_server) == nullptr)
    return "no Wine server here fails locks: Windows natively, or no compiler for this machine "
           "built tests/failing_locks.cpp";
  if (how.statx_refused)
    return "Windows has no statx call to refuse";
  if (!how.fixed_clock.empty() || how.late_lock_error != 0 || how.stops_after_unlock)
    return "Windows loads no library ahead of the tool's C runtime";
  return "";
}

Tool start(const fs::path &dir, const Start &how) {
  return launch(TOOL_PATH, "", dir, how);
}

Tool start_lock_holder(const fs::path &dir, const std::string &page) {
  return launch(HOLDER_PATH, page, dir, Start{});
}

void send(Tool &tool, const std::string &text) {
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(handle_of(tool.in), text.data(), static_cast<DWORD>(text.size()), &written,
                        nullptr));
  ASSERT_EQ(written, text.size());
}

void close_input(Tool &tool) {
  CloseHandle(handle_of(tool.in));
  tool.in = -1;
}

std::string read_until(Tool &tool, const std::string &text) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(exit_timeout_ms);
  char buf[4096];
  while (tool.out != -1 && tool.output.size() < max_output &&
         (text.empty() || tool.output.size() < text.size() ||
          tool.output.compare(tool.output.size() - text.size(), text.size(), text) != 0)) {
    // An anonymous pipe cannot be waited on: it is looked at until it holds something.
    DWORD available = 0;
    if (!PeekNamedPipe(handle_of(tool.out), nullptr, 0, nullptr, &available, nullptr))
      break;
    if (available == 0) {
      if (ms_left(deadline) == 0)
        break;
      std::this_thread::sleep_for(look_again);
      continue;
    }
    DWORD read = 0;
    if (!ReadFile(handle_of(tool.out), buf, std::min<DWORD>(available, sizeof buf), &read,
                  nullptr) ||
        read == 0)
      break;
    tool.output.append(buf, read);
  }
  return tool.output;
}

int wait_exit(Tool &tool) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(exit_timeout_ms);
  read_until(tool);
  const HANDLE process = handle_of(tool.pid);
  if (WaitForSingleObject(process, ms_left(deadline)) != WAIT_OBJECT_0) {
    TerminateProcess(process, 1);
    WaitForSingleObject(process, INFINITE);
    ADD_FAILURE() << "the tool did not end within " << exit_timeout_ms << " ms";
  }
  DWORD status = 0;
  GetExitCodeProcess(process, &status);
  CloseHandle(process);
  if (tool.in != -1)
    close_input(tool);
  if (tool.out != -1)
    CloseHandle(handle_of(tool.out));
  tool.out = -1;
  return static_cast<int>(status);
}

std::string typed_form(const std::string &utf8) {
  // The tool reads a name typed through a pipe in the ANSI code page.
  const std::wstring wide = fs::u8path(utf8).wstring();
  const int size = static_cast<int>(wide.size());
  BOOL lost = FALSE;
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr,
                                         0, nullptr, &lost);
  std::string typed(length, '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, typed.data(), length,
                      nullptr, &lost);
  return lost ? "" : typed;
}

std::string why_no_file_modes() {
  return "Windows files have no permission bits";
}

std::string link_to_device(const fs::path &, Device device) {
  const char *const what[] = {"device that is always full", "device of endless NUL bytes",
                              "file whose every read fails"};
  return std::string("Windows has no ") + what[static_cast<int>(device)];
}

std::string symbolic_link(const std::string &target, const fs::path &link) {
  std::error_code error;
  fs::create_symlink(fs::u8path(target), link, error);
  return error ? "cannot make a symbolic link: " + error.message() : "";
}

std::intptr_t unshrinkable_file(const fs::path &path, const std::string &text) {
  // A mapped view keeps the file from shrinking; it keeps the file and the mapping open itself.
  write_file(path, text);
  const HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const HANDLE mapping = file == INVALID_HANDLE_VALUE
                             ? nullptr
                             : CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  void *const view = mapping == nullptr ? nullptr : MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (mapping != nullptr)
    CloseHandle(mapping);
  if (file != INVALID_HANDLE_VALUE)
    CloseHandle(file);
  return view == nullptr ? -1 : reinterpret_cast<std::intptr_t>(view);
}

void unpin(std::intptr_t pin) {
  UnmapViewOfFile(reinterpret_cast<void *>(pin));
}

fs::path folder_whose_locks_fail(const fs::path &dir, int lock_error) {
  const fs::path folder = dir / (locks_fail_in + std::to_string(lock_error));
  fs::create_directory(folder);
  return folder;
}

void write_past_small_file_max(const fs::path &path, const std::string &tail) {
  // Made longer without being written, the file is a hole where its file system can make one.
  write_file(path, "");
  fs::resize_file(path, small_file_max);
  std::ofstream(path, std::ios::binary | std::ios::app) << tail;
}
