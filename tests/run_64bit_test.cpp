// What 32-bit builds get wrong without 64-bit file offsets, inode numbers and time: files of
// 2 GiB and more, files numbered past 2^32 and a clock past 2038, through tool_driver.h.
#include "tool_driver.h"

#include "files_platform.h"

#include "page.h"
#include "page_colours.h"
#include "stdio_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

TEST(Run, FilesOfTwoGibibytesOrMoreAreOpened) {
  constexpr std::uint64_t size_limit = 1024;
  struct Row {
    const char *what;
    void (*setup)(const fs::path &dir);
    std::string typed;
    std::uint64_t size_limit;
    int status;
    std::string said;
    std::string page_name;
    std::string page;
  };
  const std::vector<Row> rows = {
      {"source of 2 GiB and more, read until the page reaches the file-size limit",
       [](const fs::path &d) { write_past_small_file_max(d / "big.c", "}"); }, "big.c\n",
       size_limit, failure_exit, prompt + said_failed(CONSOLE_WRITING, "big.htm"), "big.htm",
       page_of(std::string(size_limit, '\0'), "big.c").substr(0, size_limit)},
      {"page of 2 GiB and more, emptied and written anew",
       [](const fs::path &d) {
         write_file(d / "s.c", source);
         write_past_small_file_max(d / "s.htm", "an old page");
       },
       "s.c\n1\n", no_size_limit, 0, prompt + said_done("s.htm"), "s.htm",
       with_line_ends(page_of(source, "s.c"))},
  };
  std::string not_run;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Start how;
    how.size_limit = row.size_limit;
    how.typed_ahead = row.typed;
    const std::string cannot = why_cannot_start(how);
    if (!cannot.empty()) {
      not_run += "\n" + std::string(row.what) + ": " + cannot;
      continue;
    }
    Scratch scratch;
    row.setup(scratch.dir());
    Tool tool = start(scratch.dir(), how);
    EXPECT_EQ(wait_exit(tool), row.status);
    EXPECT_EQ(tool.output, row.said);
    EXPECT_EQ(mask_colours(read_start(scratch / row.page_name, row.page.size() + 1)),
              mask_colours(row.page));
  }
  if (!not_run.empty())
    GTEST_SKIP() << "rows not run here:" << not_run;
}

// Once the tool has written the page's header and waits for its source, the test makes the rest
// of the page's first 2^31 - 16 bytes a hole, so that the tool's writes cross 2^31 bytes without
// filling a disk.
TEST(Run, PageIsWrittenPastTwoGibibytes) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows sets no file-size limit on a process, and has no FIFO in a folder";
#else
  constexpr long long hole = small_file_max - 15;
  constexpr long long past = 1 << 16;
  constexpr std::uint64_t size_limit = small_file_max + 1 + past;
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
  Start how;
  how.size_limit = size_limit;
  Tool tool = start(scratch.dir(), how);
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
  EXPECT_EQ(tool.output, prompt + said_failed(CONSOLE_WRITING, "amp.htm"));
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
#endif
}

// An overlay file system with xino=on whose layers are on two file systems numbers the files of
// its lower layer past 2^32; its upper layer's new files keep their small numbers.
TEST(Run, FilesNumberedPast32BitsAreOpened) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows mounts no file system for a test alone";
#else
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
    EXPECT_EQ(tool.output, prompt + said_done("s.htm"));
    EXPECT_EQ(mask_colours(read_file(scratch / "o/s.htm")), mask_colours(page_of(source, "s.c")));
    std::reverse(mounted.begin(), mounted.end());
    for (const fs::path &point : mounted)
      umount(point.c_str());
  }
#endif
}

// The tool's clock stands at a time past 2038-01-19 03:14:07, the last second that 32-bit clocks
// can hold (tests/fixed_clock.cpp).
TEST(Run, ColoursFollowTheClockPast2038) {
  Start fixed;
  fixed.fixed_clock = "0";
  const std::string no_fixed_clock = why_cannot_start(fixed);
  if (!no_fixed_clock.empty())
    GTEST_SKIP() << no_fixed_clock;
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

// Older container runtimes' filters refuse the clock's 64-bit call with EPERM too: the colours
// still follow the clock, read through its older call. Under qemu-user, which serves the tool's
// clock calls with this machine's, the call refused is the coarse clock's, which time() reads.
TEST(Run, ColoursFollowTheClockWhereItsCallIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows loads no library ahead of the tool's C runtime";
#else
  long long older = 0;
  if (!tool_emulated && *FIXED_CLOCK_RUNNER == '\0')
    GTEST_SKIP() << "the tool's clock call can be refused only where qemu-user serves it";
  if (*FIXED_CLOCK_PATH == '\0')
    GTEST_SKIP() << "no compiler for this machine was found to build its clock for qemu-user";
  if (!platform::older_clock(older))
    GTEST_SKIP() << "this system's clock has no older call: a sandbox knows its one call";
  const long long seconds = 1797000000; // 2026-12-11, within the older call's 32 bits
  const std::string blocks = "f() {\n  g() { h(); }\n  { }\n}\n";
  Scratch scratch;
  write_file(scratch / "blocks.src", blocks);
  Start how;
  how.fixed_clock = std::to_string(seconds);
  how.clock_refused = true;
  how.typed_ahead = "blocks.src\n1\n";
  Tool tool = start(scratch.dir(), how);
  EXPECT_EQ(wait_exit(tool), 0);
  std::srand(static_cast<unsigned>(seconds));
  EXPECT_EQ(read_file(scratch / "blocks.htm"), page_of(blocks, "blocks.src"));
#endif
}
