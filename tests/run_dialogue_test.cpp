// The run's dialogue and its messages: the tool driven as a user at a console would, through
// tool_driver.h.
#include "tool_driver.h"

#include "page.h"
#include "page_colours.h"
#include "page_format.h"
#include "stdio_text.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
    EXPECT_EQ(read_until(tool, "results \n"), prompt + said_done(row.page));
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
    Scratch scratch;
    row.setup(scratch.dir());
    const auto before = snapshot(scratch.dir());
    Start how;
    how.input = row.input;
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
    Start how;
    how.size_limit = 1024;
    Tool tool = start(scratch.dir(), how);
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
  const std::string page = page_of(source, "s.c");
  struct Row {
    const char *what;
    rlim_t size_limit;
    int close_error;
    int late_lock_error;
    std::string page;
  };
  const std::vector<Row> rows = {
      {"the last text past the file-size limit", page.size() - 1, 0, 0,
       page.substr(0, page.size() - 1)},
      {"the page's close fails (a network file system's lost write-back)", RLIM_INFINITY, EIO, 0,
       page},
      {"the page's lock, taken again for the last text, fails: the text is written all the same",
       RLIM_INFINITY, 0, EIO, page},
  };
  std::string not_run;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // A failed close is made by a system-call filter, a failed late lock by a library loaded
    // ahead of the C library.
    const std::string cannot = row.close_error != 0       ? why_calls_cannot_be_filtered()
                               : row.late_lock_error != 0 ? why_no_library_loads()
                                                          : "";
    if (!cannot.empty()) {
      not_run += "\n" + std::string(row.what) + ": " + cannot;
      continue;
    }
    Scratch scratch;
    write_file(scratch / "s.c", source);
    Start how;
    how.size_limit = row.size_limit;
    how.close_error = row.close_error;
    how.late_lock_error = row.late_lock_error;
    Tool tool = start(scratch.dir(), how);
    send(tool, "s.c\n");
    read_until(tool, "results \n");
    send(tool, "1\n");
    EXPECT_EQ(wait_exit(tool), failure_exit);
    EXPECT_EQ(tool.output, prompt + said_done("s.htm") + "Writing of s.htm Failed\n");
    EXPECT_EQ(mask_colours(read_file(scratch / "s.htm")), mask_colours(row.page));
  }
  // The rows that ran have been checked; a skip keeps those that could not from passing unseen.
  if (!not_run.empty())
    GTEST_SKIP() << "rows not run here:" << not_run;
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
    Start how;
    how.console = row.console;
    Tool tool = start(scratch.dir(), how);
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
    Start how;
    how.size_limit = row.size_limit;
    Tool tool = start(scratch.dir(), how);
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
    Start how;
    how.mask = row.mask;
    Tool tool = start(scratch.dir(), how);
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

TEST(Run, RefusedLongLineAtATerminalIsReadToItsEnd) {
  const std::string no_terminal = why_no_terminal();
  if (!no_terminal.empty())
    GTEST_SKIP() << no_terminal;
  Scratch scratch;
  const std::string line = std::string(1100, 'x') + ".c\n";
  Start how;
  how.input = Input::terminal;
  Tool tool = start(scratch.dir(), how);
  send(tool, line + "echo rest\n");
  EXPECT_EQ(wait_exit(tool), failure_exit);
  EXPECT_EQ(tool.output, prompt + "Opening of " + line.substr(0, 29) + " Failed\n");
  // The next line typed stays for the console's next reader, and nothing of the refused one.
  EXPECT_EQ(tool.left_on_terminal, "echo rest\n");
}
