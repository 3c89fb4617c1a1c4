// The run tests' driver (tool_driver.h): what every platform shares, through the standard
// library alone. The platform's own calls are in tool_driver_posix.cpp and
// tool_driver_windows.cpp.
#include "tool_driver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>
#include <thread>

namespace {
// The most of a file that a snapshot reads: more than any case makes, and a page that a faulty
// run makes grow without end is read no further.
constexpr std::size_t snapshot_most = 1 << 20;
} // namespace

std::string with_line_ends(const std::string &text) {
  std::string written;
  for (char c : text)
    written += c == '\n' ? std::string(line_end) : std::string(1, c);
  return written;
}

int ms_left(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return std::max(0, static_cast<int>(left.count()));
}

fs::path in_folder(const fs::path &dir, const std::string &utf8) {
  return dir / fs::u8path(utf8);
}

Scratch::Scratch() {
  // Named at random, with the clock mixed in, and made anew where the name is taken.
  std::random_device random;
  std::mt19937_64 names(random() ^ std::chrono::steady_clock::now().time_since_epoch().count());
  for (;;) {
    dir_ = fs::temp_directory_path() / ("merindoltavex-test-" + std::to_string(names()));
    std::error_code error;
    if (fs::create_directory(dir_, error))
      return;
    if (error) {
      std::fprintf(stderr, "cannot make %s: %s\n", dir_.u8string().c_str(),
                   error.message().c_str());
      std::abort();
    }
  }
}

Scratch::~Scratch() {
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

std::string read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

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

bool wait_until_file_holds(const fs::path &path, const std::string &text) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(exit_timeout_ms);
  while (read_file(path) != text && ms_left(deadline) > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return read_file(path) == text;
}

std::map<std::string, std::string> snapshot(const fs::path &dir) {
  std::map<std::string, std::string> entries;
  for (const auto &entry : fs::directory_iterator(dir)) {
    const fs::path &p = entry.path();
    const std::string name = p.filename().u8string();
    if (fs::is_symlink(p))
      entries[name] = "-> " + fs::read_symlink(p).u8string();
    else if (fs::is_fifo(p))
      entries[name] = "(fifo)";
    else if (fs::is_directory(p))
      entries[name] = "(folder)";
    else
      entries[name] = read_start(p, snapshot_most);
  }
  return entries;
}
