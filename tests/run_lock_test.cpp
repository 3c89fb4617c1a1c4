// The page's lock and runs of one page at once: runs that overlap, a run that waits for another
// and says so, the last text written under the lock, and the lock's failures, through
// tool_driver.h.
#include "tool_driver.h"

#include "page.h"
#include "page_colours.h"
#include "page_format.h"
#include "stdio_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// What a run says once its page is written, and before it waits for the lock of the page s.htm.
const std::string done = said_done("s.htm");
const std::string waiting = said_waiting("s.htm");
} // namespace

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
    read_until(first, done);
    write_file(scratch / "s.c", row.later_source);
    Tool later = start(scratch.dir());
    send(later, "s.c\n1\n");
    EXPECT_EQ(wait_exit(later), 0);
    send(first, "1\n");
    EXPECT_EQ(wait_exit(first), 0);
    EXPECT_EQ(mask_colours(read_file(scratch / "s.htm")),
              mask_colours(with_line_ends(page_of(row.later_source, "s.c")) + PAGE_END));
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
  // A run that finds the other one writing says that it waits, before its page or its last text.
  const std::vector<std::string> dialogues = {prompt + done, prompt + waiting + done,
                                              prompt + done + waiting,
                                              prompt + waiting + done + waiting};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Scratch scratch;
    write_file(scratch / row.first_name, row.first_source);
    write_file(scratch / row.second_name, row.second_source);
    const std::vector<std::string> whole_pages = {
        mask_colours(with_line_ends(page_of(row.first_source, row.first_name))),
        mask_colours(with_line_ends(page_of(row.second_source, row.second_name)))};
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
      for (const std::string &output : {first.output, second.output})
        EXPECT_NE(std::find(dialogues.begin(), dialogues.end(), output), dialogues.end()) << output;
      mixed += !one_whole_page(mask_colours(read_file(scratch / "s.htm")), whole_pages);
    }
    EXPECT_EQ(mixed, 0) << "pages mixed from both runs, of " << pairs_per_row << " pairs";
  }
}

// The page's lock made to fail as file systems fail it: on POSIX systems, the tool's flock calls
// are refused; on Windows under Wine, the Wine server's locks (its fcntl calls), which it takes
// ENOLCK, EOPNOTSUPP and EIO from as a file system without locks, and the others as its own
// errors (EPERM as access denied, ENOSPC as a full disk, ESPIPE as an invalid function). The
// numbers of the rows that run there are Linux's and MinGW's alike.
TEST(Run, PageLockFailureRefusesThePageUnlessLocksAreNotKept) {
  const char *const flock_alone =
      "Wine's server makes this lock, and takes ENOLCK, EOPNOTSUPP and EIO as no locks kept";
  const char *const wine_alone = "flock gives no invalid function, which Windows reads as no locks";
  struct Row {
    const char *what;
    int lock_error;
    bool old_page;
    bool written;
    const char *posix_alone = nullptr;   // where the row runs on POSIX systems alone: why
    const char *windows_alone = nullptr; // where it runs on Windows alone: why
  };
  const std::vector<Row> rows = {
      {"no locks kept (NFS without its lock daemon)", ENOLCK, true, true, flock_alone},
      {"locks not supported", EOPNOTSUPP, false, true, flock_alone},
      {"lock failed: an old page is left untouched", EIO, true, false, flock_alone},
      {"lock failed: the new page that the run made is removed", EIO, false, false, flock_alone},
      {"lock refused as an invalid call: the file cannot be locked", EINVAL, false, true,
       flock_alone},
      {"lock timed out (a network file system): an old page is left untouched", ETIMEDOUT, true,
       false, flock_alone},
      {"lock on a stale file (a network file system): the new page is removed", stale_file_error,
       false, false, flock_alone},
      {"lock refused (access denied): the new page that the run made is removed", EPERM, false,
       false},
      {"lock refused (disk full): an old page is left untouched", ENOSPC, true, false},
      {"lock refused as an invalid function: a file system without locks", ESPIPE, true, true,
       nullptr, wine_alone},
  };
  const std::string old_page = "an old page";
  std::string not_run;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Start how;
    how.lock_error = row.lock_error;
    std::string cannot = why_cannot_start(how);
    const char *const other_platforms = target_windows ? row.posix_alone : row.windows_alone;
    if (cannot.empty() && other_platforms != nullptr)
      cannot = other_platforms;
    if (!cannot.empty()) {
      not_run += "\n" + std::string(row.what) + ": " + cannot;
      continue;
    }
    Scratch scratch;
    const fs::path dir = folder_whose_locks_fail(scratch.dir(), row.lock_error);
    write_file(dir / "s.c", source);
    if (row.old_page)
      write_file(dir / "s.htm", old_page);
    const auto before = snapshot(dir);
    Tool tool = start(dir, how);
    send(tool, "s.c\n1\n");
    if (row.written) {
      EXPECT_EQ(wait_exit(tool), 0);
      EXPECT_EQ(tool.output, prompt + done);
      EXPECT_EQ(mask_colours(read_file(dir / "s.htm")),
                mask_colours(with_line_ends(page_of(source, "s.c"))));
    } else {
      EXPECT_EQ(wait_exit(tool), failure_exit);
      EXPECT_EQ(tool.output, prompt + said_failed(CONSOLE_OPENING, "s.htm"));
      EXPECT_EQ(snapshot(dir), before);
    }
  }
  if (!not_run.empty())
    GTEST_SKIP() << "rows not run here:" << not_run;
}

// Another program holds the page's lock (hold_page_lock.cpp) while a run is given its name, or
// its closing line: the run says that it waits, and writes nothing until the lock is released.
TEST(Run, PageLockedByAnotherProgramIsWaitedFor) {
  struct Row {
    const char *what;
    bool at_last_text;
  };
  const std::vector<Row> rows = {
      {"before it empties its page", false},
      {"before its last text, once the closing line is typed", true},
  };
  const std::string page = with_line_ends(page_of(source, "s.c"));
  const std::string last_text = PAGE_END;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Scratch scratch;
    write_file(scratch / "s.c", source);
    write_file(scratch / "s.htm", "an old page");
    Tool run;
    if (row.at_last_text) {
      run = start(scratch.dir());
      send(run, "s.c\n");
      EXPECT_EQ(read_until(run, done), prompt + done);
    }
    Tool holder = start_lock_holder(scratch.dir(), "s.htm");
    EXPECT_EQ(read_until(holder, line("locked")), line("locked"));
    if (!row.at_last_text) {
      run = start(scratch.dir());
      send(run, "s.c\n");
    }
    send(run, "1\n");
    const std::string said_before = row.at_last_text ? prompt + done : prompt;
    EXPECT_EQ(read_until(run, waiting), said_before + waiting);
    // Neither emptied nor written while the other program keeps the lock.
    const std::string held_page =
        row.at_last_text ? page.substr(0, page.size() - last_text.size()) : "an old page";
    EXPECT_EQ(mask_colours(read_file(scratch / "s.htm")), mask_colours(held_page));
    send(holder, "\n");
    EXPECT_EQ(wait_exit(holder), 0);
    EXPECT_EQ(wait_exit(run), 0);
    EXPECT_EQ(run.output, said_before + waiting + (row.at_last_text ? "" : done));
    EXPECT_EQ(mask_colours(read_file(scratch / "s.htm")), mask_colours(page));
  }
}

// Two runs of one page: one, the holder, reads its source from a FIFO and is stopped part way
// through its page (as by Ctrl-Z), holding the page's lock; the other is given its name, or its
// closing line, meanwhile.
TEST(Run, RunThatFindsThePageLockedSaysItWaits) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no signal that stops a run part way (Ctrl-Z): "
                  "PageLockedByAnotherProgramIsWaitedFor holds the lock instead";
#else
  struct Row {
    const char *what;
    bool at_last_text;
  };
  const std::vector<Row> rows = {
      {"before it writes its page", false},
      {"before its last text, once the closing line is typed", true},
  };
  // What the holder reads before it is stopped: lines without blocks, each flushed to the page.
  constexpr int first_part_lines = 100;
  std::string first_part;
  for (int i = 0; i < first_part_lines; ++i)
    first_part += "x;\n";
  const std::string whole_first_part = page_of(first_part, "s.c");
  const std::string holders_part = whole_first_part.substr(0, whole_first_part.find(PAGE_RULE));
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Scratch scratch;
    const fs::path page = scratch / "s.htm";
    ASSERT_EQ(mkfifo((scratch / "s.c").c_str(), 0600), 0);
    write_file(scratch / "s.h", source);
    // Open for reading too, so that neither this open nor the holder's waits for the other side.
    const int feed = open((scratch / "s.c").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    Tool waiter;
    if (row.at_last_text) {
      waiter = start(scratch.dir());
      send(waiter, "s.h\n");
      read_until(waiter, done);
    }
    Tool holder = start(scratch.dir());
    send(holder, "s.c\n");
    ASSERT_EQ(write(feed, first_part.data(), first_part.size()),
              static_cast<ssize_t>(first_part.size()));
    EXPECT_TRUE(wait_until_file_holds(page, holders_part))
        << "the holder wrote no part of its page";
    kill(holder.pid, SIGSTOP);
    if (!row.at_last_text) {
      waiter = start(scratch.dir());
      send(waiter, "s.h\n");
    }
    send(waiter, "1\n");
    const std::string said_before = row.at_last_text ? prompt + done : prompt;
    EXPECT_EQ(read_until(waiter, waiting), said_before + waiting);
    // Neither emptied nor written while the holder keeps the lock.
    EXPECT_EQ(read_file(page), holders_part);
    kill(holder.pid, SIGCONT);
    EXPECT_EQ(write(feed, source.data(), source.size()), static_cast<ssize_t>(source.size()));
    close(feed);
    EXPECT_EQ(wait_exit(waiter), 0);
    EXPECT_EQ(waiter.output, said_before + waiting + (row.at_last_text ? "" : done));
    send(holder, "1\n");
    EXPECT_EQ(wait_exit(holder), 0);
    EXPECT_EQ(holder.output, prompt + done);
    // The page of the run that wrote last, whole, then the other run's last text.
    const std::string last_page =
        row.at_last_text ? page_of(first_part + source, "s.c") : page_of(source, "s.h");
    EXPECT_EQ(mask_colours(read_file(page)), mask_colours(last_page + PAGE_END));
  }
#endif
}

// The tool stops itself at each release of the page's lock: once its page is written, and once
// its last text is. In between, the test holds the lock.
TEST(Run, LastTextIsWrittenUnderThePagesLock) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows loads no library ahead of the tool's C runtime, and stops no run";
#else
  Start stopping;
  stopping.stops_after_unlock = true;
  const std::string no_library = why_cannot_start(stopping);
  if (!no_library.empty())
    GTEST_SKIP() << no_library;
  struct Row {
    const char *what;
    void (*setup)(const fs::path &dir);
    std::string typed;
    std::string page_name;
    std::string page;
    std::string said_before;
    std::string said_after;
    int status;
  };
  const std::string mem_waiting = said_waiting("mem.htm");
  const std::vector<Row> rows = {
      {"a completed run, after its closing line",
       [](const fs::path &d) { write_file(d / "s.c", source); }, "s.c\n1\n", "s.htm",
       page_of(source, "s.c"), prompt + done + waiting, "", 0},
      {"a run whose source cannot be read",
       [](const fs::path &d) { fs::create_symlink("/proc/self/mem", d / "mem.src"); }, "mem.src\n",
       "mem.htm", page_of("", "mem.src"), prompt + mem_waiting,
       said_failed(CONSOLE_READING, "mem.src"), failure_exit},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Scratch scratch;
    row.setup(scratch.dir());
    const fs::path page = scratch / row.page_name;
    Start how;
    how.typed_ahead = row.typed;
    how.stops_after_unlock = true;
    Tool tool = start(scratch.dir(), how);
    if (!wait_stop(tool)) {
      ADD_FAILURE() << "no stop once the page was written";
      wait_exit(tool);
      continue;
    }
    const std::string written = read_file(page);
    const int held = open(page.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(flock(held, LOCK_EX), 0);
    kill(tool.pid, SIGCONT);
    EXPECT_EQ(read_until(tool, row.said_before), row.said_before);
    EXPECT_EQ(read_file(page), written) << "written while the test holds the lock";
    close(held);
    EXPECT_TRUE(wait_stop(tool)) << "no stop once the last text was written";
    EXPECT_EQ(mask_colours(read_file(page)), mask_colours(row.page))
        << "the lock was released before the last text was written";
    kill(tool.pid, SIGCONT);
    EXPECT_EQ(wait_exit(tool), row.status);
    EXPECT_EQ(tool.output, row.said_before + row.said_after);
  }
#endif
}
