// The page's identity, its lock and overlapping runs: a page that is the source or the
// console's file, one that cannot be emptied, and runs of one page at once, through
// tool_driver.h.
#include "tool_driver.h"

#include "page.h"
#include "page_colours.h"
#include "page_format.h"
#include "stdio_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
    Start how;
    how.console = Console::file;
    how.console_file = row.console_file;
    how.typed_ahead = "s.c\n1\n";
    Tool tool = start(scratch.dir(), how);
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

// Emptying made to fail by a system-call filter, as on a file that refuses to shrink.
TEST(Run, NewPageThatCannotBeEmptiedIsRemoved) {
  const std::string no_filter = why_calls_cannot_be_filtered();
  if (!no_filter.empty())
    GTEST_SKIP() << no_filter;
  Scratch scratch;
  write_file(scratch / "s.c", source);
  const auto before = snapshot(scratch.dir());
  Start how;
  how.emptying_fails = true;
  how.typed_ahead = "s.c\n";
  Tool tool = start(scratch.dir(), how);
  EXPECT_EQ(wait_exit(tool), failure_exit);
  EXPECT_EQ(tool.output, prompt + "Opening of s.htm Failed\n");
  EXPECT_EQ(snapshot(scratch.dir()), before);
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
