// The run's dialogue and its messages: the tool driven as a user at a console would, through
// tool_driver.h.
#include "tool_driver.h"

#include "page.h"
#include "page_colours.h"
#include "page_format.h"
#include "stdio_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// Each row types a source name at the prompt, checks the prompt and the done message, answers the
// pause with "1" and expects exit 0. Rows with a page name then compare the page with page_of.
// Rows whose page is a device instead require the folder to be unchanged.
TEST(Run, DialogueWritesPageNamedAfterTypedNameAndReports) {
  // Reasons for rows that run on one platform alone. A skipped row's reason goes into not_run, so
  // the test ends skipped instead of passing quietly.
  const char *const crlf = "a source's CR LF is one line end on Windows alone";
  const char *const nul = "the NUL device is Windows' own";
  // text and page_text default to source, so most rows state only the typed name and the expected
  // page name.
  struct Row {
    std::string typed;         // the source's name, typed with the console's line end
    std::string page;          // the page's name, or "" where the page is a device, left as it is
    std::string text = source; // the source
    std::string page_text = source;      // what the page shows of it
    const char *windows_alone = nullptr; // where the row runs on Windows alone: why
    const char *posix_alone = nullptr;   // where it runs on POSIX systems alone: why
  };
  // The expected names replace everything from the first dot with ".htm", or add it when there is
  // no dot. For example, "a&b<i>.tar.gz" becomes "a&b<i>.htm", "Makefile" becomes "Makefile.htm",
  // and "./nul" becomes ".htm" because its first dot is at the start.
  const std::vector<Row> rows = {
      {"scan.src", "scan.htm"},
      {"Makefile", "Makefile.htm"},
      {"a", "a.htm"},
      {"a&b<i>.tar.gz", "a&b<i>.htm", source, source, nullptr, "Windows names have no < or >"},
      {"abcdefghijklmnopqrstuvwxyzab.", "abcdefghijklmnopqrstuvwxyzab.htm"},
      {"notes.txt", "notes.htm", "int f() {\r\n  return a < b;\r\n}\r\n",
       "int f() {\n  return a < b;\n}\n", crlf},
      {"z.src", "z.htm",
       "a\x1a"
       "b{x}\r\nc\rd\r",
       "a\x1a"
       "b{x}\nc\rd\r",
       crlf},
      // The NUL device as the source, its page .htm; and as both, nul.htm a device too.
      {"./nul", ".htm", "", "", nul},
      {"nul", "", "", "", nul},
  };
  // Gathers each skipped row's name and reason, reported together after the loop.
  std::string not_run;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.typed);
    // On Windows a row marked posix_alone is skipped; elsewhere a row marked windows_alone is.
    const char *const skipped = target_windows ? row.posix_alone : row.windows_alone;
    if (skipped != nullptr) {
      not_run += "\n" + row.typed + ": " + skipped;
      continue;
    }
    Scratch scratch;
    // Device rows have no text, so no file is written; the source is the device itself.
    if (!row.text.empty())
      write_file(scratch / row.typed, row.text);
    if (!row.page.empty())
      write_file(scratch / row.page, std::string(5000, 'x')); // an old page is emptied first
    // Taken before the run so device rows can show that nothing in the folder was created or
    // changed.
    const auto before = snapshot(scratch.dir());
    Tool tool = start(scratch.dir());
    EXPECT_EQ(read_until(tool, prompt), prompt); // shown before the tool waits for the name
    send(tool, row.typed + line_end);
    // Device rows give no page name, so the expected name in the done message comes from
    // page_name.
    const std::string page = row.page.empty() ? page_name(row.typed) : row.page;
    // read_until returns all output so far, so this also proves nothing was printed between the
    // prompt and the done message.
    EXPECT_EQ(read_until(tool, said_done(page)), prompt + said_done(page));
    // Answers the pause that follows the done message; the run then closes its page.
    send(tool, line("1"));
    EXPECT_EQ(wait_exit(tool), 0);
    // A device page leaves no file to read, so the only check is that the folder is as it was.
    if (row.page.empty()) {
      EXPECT_EQ(snapshot(scratch.dir()), before);
      continue;
    }
    // Colours are masked on both sides, since they come from a generator seeded with the clock.
    // The expected page is given the platform's line ends by with_line_ends.
    EXPECT_EQ(mask_colours(read_file(scratch / row.page)),
              mask_colours(with_line_ends(page_of(row.page_text, row.typed))));
    // The source must be left exactly as written.
    if (!row.text.empty()) {
      EXPECT_EQ(read_file(scratch / row.typed), row.text);
    }
  }
  // The rows that ran have been checked; a skip keeps those that could not from passing unseen.
  if (!not_run.empty())
    GTEST_SKIP() << "rows not run here:" << not_run;
}

// Each row prepares a folder, gives the typed input ahead and expects failure_exit. It also
// expects output that is exactly the prompt plus one failure message, and an unchanged folder.
TEST(Run, FailureReportsOneLineAndLosesNothing) {
  struct Row {
    std::string what;
    // Lets a row skip itself on a platform that cannot make what it needs.
    std::string (*setup)(const fs::path &dir); // returns why it cannot be made here, or ""
    std::string typed;
    std::string message;
    // Most rows read their input from an ordinary pipe; two rows use an endless input or a
    // nonblocking pipe.
    Input input = Input::pipe;
  };
  // Setup for rows that need nothing in the folder.
  const auto nothing = [](const fs::path &) { return std::string(); };
  // A name in the code page that a Windows user types in, the same bytes as the file's name.
  const std::string euro_src = typed_form(u8"\u20ac.src"), euro_htm = typed_form(u8"\u20ac.htm");
  // For the hard-link rows the message names the page, not the source. For the 30-character name
  // the message names only its first 29 characters, even though a file of that name exists. The
  // endless input is reported as 29 NUL characters, and a NUL inside a name stays in the message
  // with every byte up to the line end.
  const std::vector<Row> rows = {
      {"missing source", nothing, "nothere.src\n", said_failed(CONSOLE_OPENING, "nothere.src")},
      {"empty line", nothing, "\n", said_failed(CONSOLE_OPENING, "")},
      {"end of input at the prompt", nothing, "", said_failed(CONSOLE_OPENING, "")},
      {"source is a folder",
       [](const fs::path &d) {
         // A folder where a source file is expected cannot be opened as one.
         fs::create_directory(d / "dir.src");
         return std::string();
       },
       "dir.src\n", said_failed(CONSOLE_OPENING, "dir.src")},
      {"page name equals the typed name",
       [](const fs::path &d) {
         // With the typed name already ending in .htm, the page would be the source itself, so the
         // run must refuse it.
         write_file(d / "index.htm", source);
         return std::string();
       },
       "index.htm\n", said_failed(CONSOLE_OPENING, "index.htm")},
      {"page is a hard link to the source",
       [](const fs::path &d) {
         write_file(d / "a.src", source);
         // Page and source become one file under two names, and the run must refuse to write it.
         fs::create_hard_link(d / "a.src", d / "a.htm");
         return std::string();
       },
       "a.src\n", said_failed(CONSOLE_OPENING, "a.htm")},
      {"page is a hard link to the source, its name typed in the code page",
       [](const fs::path &d) {
         // An empty typed form means the code page cannot spell the name, so the row is skipped.
         if (typed_form(u8"\u20ac.src").empty())
           return std::string("the code page that names are typed in has no euro sign");
         write_file(in_folder(d, u8"\u20ac.src"), source);
         fs::create_hard_link(in_folder(d, u8"\u20ac.src"), in_folder(d, u8"\u20ac.htm"));
         return std::string();
       },
       euro_src + "\n", said_failed(CONSOLE_OPENING, euro_htm)},
      {"page is a symbolic link to the source",
       [](const fs::path &d) {
         write_file(d / "b.src", source);
         // symbolic_link returns why it cannot make the link here, or "" once it has.
         return symbolic_link("b.src", d / "b.htm");
       },
       "b.src\n", said_failed(CONSOLE_OPENING, "b.htm")},
      {"page cannot be created",
       [](const fs::path &d) {
         write_file(d / "c.src", source);
         // A folder under the page's name means the page cannot be opened for writing.
         fs::create_directory(d / "c.htm");
         return std::string();
       },
       "c.src\n", said_failed(CONSOLE_OPENING, "c.htm")},
      {"page write fails (full disk)",
       [](const fs::path &d) {
         write_file(d / "full.src", source);
         // The page opens, but its writes fail, so the message is the writing one.
         return link_to_device(d / "full.htm", Device::full);
       },
       "full.src\n", said_failed(CONSOLE_WRITING, "full.htm")},
      {"endless source and a full device as its page",
       [](const fs::path &d) {
         // Either link's reason for failing skips the row; the second is made only when the first
         // succeeded.
         const std::string why = link_to_device(d / "z", Device::zero);
         return why.empty() ? link_to_device(d / "z.htm", Device::full) : why;
       },
       "z\n", said_failed(CONSOLE_WRITING, "z.htm")},
      {"name longer than 29 characters, its first 29 naming a file",
       [](const fs::path &d) {
         // Both files exist, so the run should fail only because the typed name is longer than 29
         // characters.
         write_file(d / "bbbbbbbbbbbbbbbbbbbbbbbbbbbbb", source);
         write_file(d / "bbbbbbbbbbbbbbbbbbbbbbbbbbbbb.c", source);
         return std::string();
       },
       "bbbbbbbbbbbbbbbbbbbbbbbbbbbbb.c\n",
       said_failed(CONSOLE_OPENING, "bbbbbbbbbbbbbbbbbbbbbbbbbbbbb")},
      {"endless line with no line end", nothing, "",
       said_failed(CONSOLE_OPENING, std::string(29, '\0')), Input::endless},
      {"NUL byte in the name",
       [](const fs::path &d) {
         write_file(d / "src.c", source);
         return std::string();
       },
       std::string("src.c\0<b>x\n", 11),
       said_failed(CONSOLE_OPENING, std::string("src.c\0<b>x", 10))},
      {"read error at the prompt part way through the name",
       [](const fs::path &d) {
         // The old page must survive: the snapshot comparison fails if the run empties it.
         write_file(d / "not", source);
         write_file(d / "not.htm", "an old page that was not named");
         return std::string();
       },
       "not", said_failed(CONSOLE_OPENING, "not"), Input::nonblocking_pipe},
      {"write error in the header: the source is not read",
       [](const fs::path &d) {
         // The page's header write fails first, so the unreadable source is never read and only
         // the writing failure is reported.
         const std::string why = link_to_device(d / "both.src", Device::no_read);
         return why.empty() ? link_to_device(d / "both.htm", Device::full) : why;
       },
       "both.src\n", said_failed(CONSOLE_WRITING, "both.htm")},
  };
  // Gathers the rows that could not run here.
  std::string not_run;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Scratch scratch;
    Start how;
    how.input = row.input;
    how.typed_ahead = row.typed; // all there before the first read, which cannot wait for it
    // The platform check comes before setup, so no folder is prepared for a row that cannot start.
    std::string cannot = why_cannot_start(how);
    if (cannot.empty())
      cannot = row.setup(scratch.dir());
    if (!cannot.empty()) {
      not_run += "\n" + row.what + ": " + cannot;
      continue;
    }
    const auto before = snapshot(scratch.dir());
    Tool tool = start(scratch.dir(), how);
    // With nothing typed, closing the input gives the run end of input at its prompt.
    if (row.typed.empty())
      close_input(tool);
    EXPECT_EQ(wait_exit(tool), failure_exit);
    EXPECT_EQ(tool.output, prompt + row.message);
    // A failed run must leave every file in the folder as it found it.
    EXPECT_EQ(snapshot(scratch.dir()), before);
  }
  if (!not_run.empty())
    GTEST_SKIP() << "rows not run here:" << not_run;
}

// Every source is endless: a tool that read on after the failed write would never end.
TEST(Run, WritePastSizeLimitOrIntoClosedPipeFailsWithoutSignal) {
#ifdef _WIN32
  // None of the rows below can be made here.
  GTEST_SKIP() << "Windows sets no file-size limit on a process, and has no FIFO in a folder";
#else
  struct Row {
    const char *what;
    std::string unit; // the source is unit over and over
  };
  // The page's buffer fills with each line and its line break before the line end, so that its
  // line end is the byte that writes it out.
  const std::string line_break(PAGE_LINE_END, std::strlen(PAGE_LINE_END) - 1);
  // The x's plus line_break fill the buffer exactly, so the newline's page line end is the byte
  // that forces the write. With a 4096-byte buffer and a 4-byte break, that is 4092 x's.
  const std::string full_buffer_line =
      std::string(stream_buffer_size() - line_break.size(), 'x') + "\n";
  // The &, < and > units expand into entities, so the limit is crossed part way through writing
  // one.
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
    // A FIFO source that the feeder keeps writing to, so the source never ends.
    ASSERT_EQ(mkfifo((scratch / "big.src").c_str(), 0600), 0);
    const pid_t feeder = feed_endlessly(scratch / "big.src", row.unit);
    // The header fits under the limit; the body soon goes past it.
    Start how;
    // Writes past 1024 bytes fail. The row passes only when the run reports the failure and exits
    // with failure_exit.
    how.size_limit = 1024;
    Tool tool = start(scratch.dir(), how);
    send(tool, "big.src\n");
    EXPECT_EQ(wait_exit(tool), failure_exit);
    EXPECT_EQ(tool.output, prompt + said_failed(CONSOLE_WRITING, "big.htm"));
    // The feeder never stops by itself, so it is killed and reaped after each row.
    kill(feeder, SIGKILL);
    waitpid(feeder, nullptr, 0);
  }

  // The page is a FIFO whose reader takes a little and leaves while the tool still writes.
  Scratch scratch;
  ASSERT_EQ(mkfifo((scratch / "fifo.htm").c_str(), 0600), 0);
  // /dev/zero gives the run an endless source.
  fs::create_symlink("/dev/zero", scratch / "fifo.src");
  // Opened without waiting for the tool, and not inherited by it: once this reader leaves, the
  // page has none.
  int reader = open((scratch / "fifo.htm").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  Tool tool = start(scratch.dir());
  send(tool, "fifo.src\n");
  // Waiting for data proves the run has started writing before the reader leaves.
  pollfd p{reader, POLLIN, 0};
  char some[100];
  EXPECT_EQ(poll(&p, 1, exit_timeout_ms), 1);
  EXPECT_GT(read(reader, some, sizeof some), 0);
  // With its only reader gone, the FIFO makes the run's next write fail.
  close(reader);
  EXPECT_EQ(wait_exit(tool), failure_exit);
  EXPECT_EQ(tool.output, prompt + said_failed(CONSOLE_WRITING, "fifo.htm"));
#endif
}

// The page's last text fails as the page is closed, after the pause. The failure is reported after
// the done message, and the page keeps what reached it.
TEST(Run, FailedLastWriteAtCloseIsReportedAfterThePause) {
  const std::string page = page_of(source, "s.c");
  struct Row {
    const char *what;
    std::uint64_t size_limit;
    int close_error;
    int late_lock_error;
    std::string page;
  };
  // The first row's limit is one byte short, so the file holds all of the page except its last
  // byte. The close-error row writes the whole page but fails at close. The late-lock row writes
  // the text yet still reports failure.
  const std::vector<Row> rows = {
      {"the last text past the file-size limit", page.size() - 1, 0, 0,
       page.substr(0, page.size() - 1)},
      {"the page's close fails (a network file system's lost write-back)", no_size_limit, EIO, 0,
       page},
      {"the page's lock, taken again for the last text, fails: the text is written all the same",
       no_size_limit, 0, EIO, page},
  };
  std::string not_run;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Start how;
    how.size_limit = row.size_limit;
    how.close_error = row.close_error;
    how.late_lock_error = row.late_lock_error;
    const std::string cannot = why_cannot_start(how);
    if (!cannot.empty()) {
      not_run += "\n" + std::string(row.what) + ": " + cannot;
      continue;
    }
    Scratch scratch;
    write_file(scratch / "s.c", source);
    Tool tool = start(scratch.dir(), how);
    send(tool, "s.c\n");
    // The done message comes before the pause is answered, so the failure shown after it belongs
    // to the close.
    read_until(tool, said_done("s.htm"));
    send(tool, "1\n");
    EXPECT_EQ(wait_exit(tool), failure_exit);
    // The done message stays, followed by the one writing failure.
    EXPECT_EQ(tool.output, prompt + said_done("s.htm") + said_failed(CONSOLE_WRITING, "s.htm"));
    EXPECT_EQ(mask_colours(read_file(scratch / "s.htm")), mask_colours(row.page));
  }
  // The rows that ran have been checked; a skip keeps those that could not from passing unseen.
  if (!not_run.empty())
    GTEST_SKIP() << "rows not run here:" << not_run;
}

// With standard output unusable, the run still writes its whole page and leaves the source alone,
// but exits with failure.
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
  std::string not_run;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Start how;
    how.console = row.console;
    const std::string cannot = why_cannot_start(how);
    if (!cannot.empty()) {
      not_run += "\n" + std::string(row.what) + ": " + cannot;
      continue;
    }
    Scratch scratch;
    write_file(scratch / "scan.src", source);
    Tool tool = start(scratch.dir(), how);
    // Both lines are typed ahead, since the prompt cannot be read back from a lost console.
    send(tool, "scan.src\n1\n");
    EXPECT_EQ(wait_exit(tool), failure_exit);
    EXPECT_EQ(mask_colours(read_file(scratch / "scan.htm")),
              mask_colours(with_line_ends(page_of(source, "scan.src"))));
    EXPECT_EQ(read_file(scratch / "scan.src"), source);
  }
  if (!not_run.empty())
    GTEST_SKIP() << "rows not run here:" << not_run;
}

TEST(Run, FailedReadIsReportedAndPageKeepsWhatWasWritten) {
  // The page of an empty source. Its header is the text before PAGE_RULE.
  const std::string page = page_of("", "mem.src");
  const std::string header = page.substr(0, page.find(PAGE_RULE));
  struct Row {
    const char *what;
    std::uint64_t size_limit;
    std::string page;
  };
  const std::vector<Row> rows = {
      {"footer written after the failed read", no_size_limit, page},
      // The header just fits: the footer's write fails after the read has.
      {"read error reported before the write error after it", header.size(), header},
  };
  std::string not_run;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Scratch scratch;
    Start how;
    how.size_limit = row.size_limit;
    std::string cannot = why_cannot_start(how);
    if (cannot.empty())
      cannot = link_to_device(scratch / "mem.src", Device::no_read);
    if (!cannot.empty()) {
      not_run += "\n" + std::string(row.what) + ": " + cannot;
      continue;
    }
    Tool tool = start(scratch.dir(), how);
    send(tool, "mem.src\n");
    EXPECT_EQ(wait_exit(tool), failure_exit);
    // Exactly one message, the reading one, even in the row where a write fails later.
    EXPECT_EQ(tool.output, prompt + said_failed(CONSOLE_READING, "mem.src"));
    EXPECT_EQ(read_file(scratch / "mem.htm"), row.page);
  }
  if (!not_run.empty())
    GTEST_SKIP() << "rows not run here:" << not_run;
}

// The page lacks its last text, PAGE_END, until the pause is answered.
TEST(Run, LastPageTextReachesFileOnlyAfterThePause) {
  Scratch scratch;
  write_file(scratch / "scan.src", source);
  Tool tool = start(scratch.dir());
  send(tool, "scan.src\n");
  read_until(tool, said_done("scan.htm"));
  // Nothing closing has been typed yet, so the tool is still at its pause.
  const std::string page = with_line_ends(page_of(source, "scan.src"));
  const std::string last_text = PAGE_END;
  EXPECT_EQ(mask_colours(read_file(scratch / "scan.htm")),
            mask_colours(page.substr(0, page.size() - last_text.size())));
  // Blank lines, spaces and an x; the test only requires that the run then ends with 0 and a whole
  // page.
  send(tool, "\n\n  \nx\n");
  EXPECT_EQ(wait_exit(tool), 0);
  EXPECT_EQ(mask_colours(read_file(scratch / "scan.htm")), mask_colours(page));
}

TEST(Run, NewPageGetsMode0664UnderFileCreationMask) {
  // Platforms with no file modes skip this test, with the reason given.
  const std::string no_modes = why_no_file_modes();
  if (!no_modes.empty())
    GTEST_SKIP() << no_modes;
  struct Row {
    unsigned mask;
    fs::perms perms;
  };
  using p = fs::perms;
  // Each expected mode is 0664 with the mask's bits cleared. For example, 022 gives 0644, while
  // 002 and 000 both give 0664. Others never get write permission, even with no mask.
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
  // Nested blocks, so the page is given colours drawn from the generator.
  const std::string blocks = "f() {\n  g() { h(); }\n  { }\n}\n";
  write_file(scratch / "blocks.src", blocks);
  // before and after bracket every second the run could have read as its seed.
  const std::time_t before = std::time(nullptr);
  Tool tool = start(scratch.dir());
  send(tool, "blocks.src\n1\n");
  EXPECT_EQ(wait_exit(tool), 0);
  const std::time_t after = std::time(nullptr);
  const std::string page = read_file(scratch / "blocks.htm");
  bool seeded_with_clock = false;
  // Each candidate second seeds std::rand, and page_of then draws its colours in this process. A
  // match shows the run seeded with that second.
  for (std::time_t second = before; second <= after; ++second) {
    std::srand(static_cast<unsigned>(second));
    seeded_with_clock = seeded_with_clock || page == with_line_ends(page_of(blocks, "blocks.src"));
  }
  // On failure, the page's colours are printed to help compare them.
  EXPECT_TRUE(seeded_with_clock) << colours_of(page);
}

TEST(Run, RefusedLongLineAtATerminalIsReadToItsEnd) {
  Start how;
  how.input = Input::terminal;
  const std::string no_terminal = why_cannot_start(how);
  if (!no_terminal.empty())
    GTEST_SKIP() << no_terminal;
  Scratch scratch;
  // Far longer than the 29 characters a name may have, so the line is refused.
  const std::string typed = std::string(1100, 'x') + ".c\n";
  Tool tool = start(scratch.dir(), how);
  send(tool, typed + "echo rest\n");
  EXPECT_EQ(wait_exit(tool), failure_exit);
  // The message shows the first 29 characters typed, here 29 x's.
  EXPECT_EQ(tool.output, prompt + said_failed(CONSOLE_OPENING, typed.substr(0, 29)));
  // The next line typed stays for the console's next reader, and nothing of the refused one.
  EXPECT_EQ(tool.left_on_terminal, "echo rest\n");
}
