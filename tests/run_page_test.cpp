// The page's identity: a page that is the source or the console's file, or one that cannot be
// emptied, through tool_driver.h. Its lock and runs of one page at once are in run_lock_test.cpp.
#include "tool_driver.h"

#include "page.h"
#include "page_colours.h"
#include "page_format.h"
#include "stdio_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

TEST(Run, PageThatIsTheConsolesOwnFileIsRefused) {
  struct Row {
    std::string console_file;
    int status;
    std::string console_text;
  };
  const std::vector<Row> rows = {
      {"s.htm", failure_exit, prompt + said_failed(CONSOLE_OPENING, "s.htm")},
      {"log.txt", 0, prompt + said_done("s.htm")},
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

// A page that refuses to shrink (unshrinkable_file): its old text is all that is left.
TEST(Run, PageThatCannotBeEmptiedIsRefusedUntouched) {
  Scratch scratch;
  const std::string old_page = "an old page that cannot shrink";
  write_file(scratch / "s.c", source);
  const std::intptr_t pin = unshrinkable_file(scratch / "s.htm", old_page);
  ASSERT_NE(pin, -1) << "cannot make a file that refuses to shrink";
  Tool tool = start(scratch.dir());
  send(tool, "s.c\n1\n");
  EXPECT_EQ(wait_exit(tool), failure_exit);
  EXPECT_EQ(tool.output, prompt + said_failed(CONSOLE_OPENING, "s.htm"));
  EXPECT_EQ(read_file(scratch / "s.htm"), old_page);
  unpin(pin);
}

// Emptying made to fail by a system-call filter, as on a file that refuses to shrink.
TEST(Run, NewPageThatCannotBeEmptiedIsRemoved) {
  Start how;
  how.emptying_fails = true;
  how.typed_ahead = "s.c\n";
  const std::string no_filter = why_cannot_start(how);
  if (!no_filter.empty())
    GTEST_SKIP() << no_filter;
  Scratch scratch;
  write_file(scratch / "s.c", source);
  const auto before = snapshot(scratch.dir());
  Tool tool = start(scratch.dir(), how);
  EXPECT_EQ(wait_exit(tool), failure_exit);
  EXPECT_EQ(tool.output, prompt + said_failed(CONSOLE_OPENING, "s.htm"));
  EXPECT_EQ(snapshot(scratch.dir()), before);
}

// Files on two fresh memory file systems: on each the first file made is numbered 2, the next 3.
TEST(Run, PageIsTheSourceOnlyWhenDeviceAndNumberBothMatch) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows mounts no file system for a test alone";
#else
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
#endif
}

// Older container runtimes' filters refuse statx with EPERM, which 32-bit C libraries ask for a
// file's status with 64-bit times: the source, a folder, and a page that is the source are still
// told apart, and an old page is still emptied.
TEST(Run, FilesAreToldApartWhereStatxIsRefused) {
  Start refused;
  refused.statx_refused = true;
  const std::string cannot = why_cannot_start(refused);
  if (!cannot.empty())
    GTEST_SKIP() << cannot;
  struct Row {
    std::string typed;
    int status;
    std::string said;
    std::string page; // the file the typed name leads to, as the run leaves it
  };
  const std::string old_page = "an old page, longer than the new one: " + std::string(4096, '.');
  const std::vector<Row> rows = {
      {"s.c", 0, said_done("s.htm"), page_of(source, "s.c")},
      {"dir.c", failure_exit, said_failed(CONSOLE_OPENING, "dir.c"), ""},
      {"index.htm", failure_exit, said_failed(CONSOLE_OPENING, "index.htm"), source},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.typed);
    Scratch scratch;
    write_file(scratch / "s.c", source);
    write_file(scratch / "s.htm", old_page);
    write_file(scratch / "index.htm", source);
    fs::create_directory(scratch / "dir.c");
    Start how;
    how.statx_refused = true;
    how.typed_ahead = row.typed + "\n1\n";
    Tool tool = start(scratch.dir(), how);
    EXPECT_EQ(wait_exit(tool), row.status);
    EXPECT_EQ(tool.output, prompt + row.said);
    if (!row.page.empty()) {
      EXPECT_EQ(mask_colours(read_file(scratch / page_name(row.typed))), mask_colours(row.page));
    }
  }
}
