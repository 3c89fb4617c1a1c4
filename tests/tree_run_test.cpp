// merindoltavex-tree run as a user runs it, on scratch trees in the build's folder: its pages
// against the built tool's, its index, its messages and exit statuses, failures part way, an
// OUTPUT inside SOURCE, second runs, and its progress on a terminal. POSIX: fork and exec.
#include "page_colours.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Each run is ended by SIGALRM after this, so that a hang fails its test by name.
constexpr unsigned run_seconds = 60;

// What a run left: its exit status (-1 if it did not exit) and what it wrote.
struct Outcome {
  int status;
  std::string out, err;
};

// Returns the whole of the file at path.
std::string read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes text to the file at path, making its folders.
void write_file(const fs::path &path, const std::string &text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A scratch folder of the test's own, made empty, in the working folder (the build's own).
fs::path scratch(const std::string &name) {
  const fs::path path = fs::current_path() / ("tree-run-" + name);
  fs::remove_all(path);
  fs::create_directories(path);
  return path;
}

// Runs command (a program and its first arguments) with arguments in dir, input on its standard
// input, its output to files there; with a terminal, its standard output and error both go to a
// pseudo-terminal, read as out. A file written past size_limit bytes fails, and memory asked for
// past memory_limit bytes is refused.
Outcome run(const std::vector<std::string> &command, const std::vector<std::string> &arguments,
            const fs::path &dir, const std::string &input = "", rlim_t size_limit = RLIM_INFINITY,
            bool terminal = false, rlim_t memory_limit = RLIM_INFINITY) {
  const fs::path in = dir / ".run-in", out = dir / ".run-out", err = dir / ".run-err";
  write_file(in, input);
  int master = -1;
  if (terminal) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
      ADD_FAILURE() << "no pseudo-terminal";
  }
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0)
      _exit(127);
    dup2(open(in.c_str(), O_RDONLY), STDIN_FILENO);
    if (terminal) {
      setsid();
      const int slave = open(ptsname(master), O_RDWR);
      dup2(slave, STDOUT_FILENO);
      dup2(slave, STDERR_FILENO);
    } else {
      dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
      dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
    }
    const rlimit limit{size_limit, size_limit}, memory{memory_limit, memory_limit};
    setrlimit(RLIMIT_FSIZE, &limit);
    setrlimit(RLIMIT_AS, &memory);
    alarm(run_seconds);
    std::vector<char *> argv;
    for (const auto *words : {&command, &arguments})
      for (const std::string &word : *words)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Outcome result{-1, "", ""};
  if (terminal) {
    // Read until the program and its emulator have closed the terminal.
    char buffer[4096];
    for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;)
      result.out.append(buffer, static_cast<std::size_t>(got));
    close(master);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  if (!terminal) {
    result.out = read_file(out);
    result.err = read_file(err);
  }
  for (const fs::path &file : {in, out, err})
    fs::remove(file);
  return result;
}

// Returns the command that starts the built merindoltavex-tree: the emulator's words, if any,
// then the program.
std::vector<std::string> tree_command() {
  std::vector<std::string> command;
  const std::string emulator = TREE_EMULATOR;
  for (std::size_t at = 0; at < emulator.size();) {
    const std::size_t end = std::min(emulator.find('|', at), emulator.size());
    command.push_back(emulator.substr(at, end - at));
    at = end + 1;
  }
  command.push_back(TREE_PATH);
  return command;
}

// Runs the built merindoltavex-tree with arguments in dir.
Outcome run_tree(const std::vector<std::string> &arguments, const fs::path &dir,
                 rlim_t size_limit = RLIM_INFINITY) {
  return run(tree_command(), arguments, dir, "", size_limit);
}

// Returns every file under root, as paths relative to it, sorted.
std::set<std::string> files_under(const fs::path &root) {
  std::set<std::string> files;
  for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root))
    if (!entry.is_directory())
      files.insert(entry.path().lexically_relative(root).generic_string());
  return files;
}

// A small tree of sources with odd names and braces of every kind, each name within the tool's
// 29 bytes and with no '.' before its extension, so that the tool can be given it too.
const std::vector<std::pair<std::string, std::string>> odd_tree = {
    {"a.c", "int main() {\n  if (x < y && z > 0) { return 1; }\n}\n"},
    {"empty.js", ""},
    {"sub/close.h", "}\n"},
    {"sub/open.cpp", "{{\n"},
    {"odd dir/<&\"'\xc3\xa9.c", "a < b & \"q\" {}"},
    {"notes.txt", "{ not a source }"},
    {".git/x.c", "{"},
};

// Makes odd_tree under root/src.
void make_odd_tree(const fs::path &root) {
  for (const auto &[rel, text] : odd_tree)
    write_file(root / "src" / rel, text);
}
} // namespace

TEST(TreeRun, EachPageIsTheToolsPageForItsPathAndBytes) {
  for (const char *jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    const fs::path root = scratch("pages");
    make_odd_tree(root);
    const Outcome tree = run_tree({"--jobs", jobs, "src", "out"}, root);
    EXPECT_EQ(tree.status, 0);
    EXPECT_EQ(tree.out, "5 of 5 pages made in out, 0 skipped; index: out/index.html\n");
    EXPECT_EQ(tree.err, "");
    EXPECT_EQ(files_under(root / "out"),
              (std::set<std::string>{"a.c.htm", "empty.js.htm", "index.html", "sub/close.h.htm",
                                     "sub/open.cpp.htm", "odd dir/<&\"'\xc3\xa9.c.htm"}));
    for (const auto &[rel, text] : odd_tree) {
      if (!fs::exists(root / "out" / (rel + ".htm")))
        continue;
      SCOPED_TRACE(rel);
      // The tool, run in SOURCE with the path typed, names its page up to the first '.'.
      const Outcome tool = run({TOOL_PATH}, {}, root / "src", rel + "\n1\n");
      ASSERT_EQ(tool.status, 0) << tool.out;
      const fs::path tool_page = root / "src" / (rel.substr(0, rel.find('.')) + ".htm");
      EXPECT_EQ(mask_colours(read_file(root / "out" / (rel + ".htm"))),
                mask_colours(read_file(tool_page)));
      fs::remove(tool_page);
    }
  }
}

TEST(TreeRun, IndexHasARowOfEachPagesBracesAndALinkThatLeadsToIt) {
  const fs::path root = scratch("index");
  make_odd_tree(root);
  ASSERT_EQ(run_tree({"src", "out"}, root).status, 0);
  const std::string index = read_file(root / "out" / "index.html");
  const auto rows_at = index.find("<tbody>\n");
  ASSERT_NE(rows_at, std::string::npos);
  EXPECT_EQ(index.substr(rows_at),
            "<tbody>\n"
            "<tr><td><a href=\"a.c.htm\">a.c</a></td>"
            "<td class=\"n\">2</td><td class=\"n\">2</td><td></td></tr>\n"
            "<tr><td><a href=\"empty.js.htm\">empty.js</a></td>"
            "<td class=\"n\">0</td><td class=\"n\">0</td><td></td></tr>\n"
            "<tr><td><a href=\"odd%20dir/%3C%26%22%27%C3%A9.c.htm\">"
            "odd dir/&lt;&amp;&quot;'\xc3\xa9.c</a></td>"
            "<td class=\"n\">1</td><td class=\"n\">1</td><td></td></tr>\n"
            "<tr><td><a href=\"sub/close.h.htm\">sub/close.h</a></td>"
            "<td class=\"n\">0</td><td class=\"n\">0</td><td>unbalanced</td></tr>\n"
            "<tr><td><a href=\"sub/open.cpp.htm\">sub/open.cpp</a></td>"
            "<td class=\"n\">2</td><td class=\"n\">2</td><td>unbalanced</td></tr>\n"
            "</tbody>\n</table>\n</body>\n</html>\n");
  EXPECT_NE(index.find("<p>5 pages, 5 boxes, 2 unbalanced; deepest nesting 2.</p>"),
            std::string::npos);
}

TEST(TreeRun, BadUsageSaysWhyOnStandardErrorAndMakesNothing) {
  struct Row {
    std::vector<std::string> arguments;
    std::string problem;
  };
  const std::vector<Row> rows = {
      {{}, "missing SOURCE and OUTPUT"},
      {{"src"}, "missing OUTPUT"},
      {{"--bogus", "src", "out"}, "unknown option --bogus"},
      {{"--jobs", "0", "src", "out"}, "--jobs takes a number from 1 to 1024, not 0"},
      {{"missing", "out"}, "SOURCE missing is not a folder: No such file or directory"},
      {{"src/a.c", "out"}, "SOURCE src/a.c is not a folder"},
      {{"src", "file"}, "OUTPUT file is not a folder"},
      {{"src", "./src/"}, "OUTPUT is SOURCE: the pages would stand among the sources"},
      {{"src", "."}, "SOURCE is inside OUTPUT: the pages would stand among the sources"},
      {{"./src/", "./"}, "SOURCE is inside OUTPUT: the pages would stand among the sources"},
  };
  const fs::path root = scratch("usage");
  write_file(root / "src" / "a.c", "{}");
  write_file(root / "file", "");
  for (const Row &row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.arguments));
    const Outcome tree = run_tree(row.arguments, root);
    EXPECT_EQ(tree.status, 2);
    EXPECT_EQ(tree.out, "");
    EXPECT_EQ(tree.err,
              "merindoltavex-tree: " + row.problem + "\nTry 'merindoltavex-tree --help'.\n");
    EXPECT_EQ(files_under(root), (std::set<std::string>{"file", "src/a.c"}));
  }
}

TEST(TreeRun, HelpAndVersionOnStandardOutput) {
  const fs::path root = scratch("help");
  const Outcome help = run_tree({"--help"}, root);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: merindoltavex-tree [OPTION]... SOURCE OUTPUT\n", 0), 0u);
  EXPECT_EQ(help.err, "");
  EXPECT_NE(help.out.find("\n  --help, -h      show this help and exit\n"), std::string::npos);
  EXPECT_EQ(run_tree({"-h"}, root).out, help.out);
  const Outcome version = run_tree({"--version"}, root);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "merindoltavex-tree " TREE_VERSION "\n");
}

TEST(TreeRun, SourcesThatFailAreNamedWithTheirReasonTheOthersMade) {
  const fs::path root = scratch("failures");
  write_file(root / "src" / "good.c", "{}");
  fs::create_symlink("missing.c", root / "src" / "broken.c");
  write_file(root / "src" / "sub" / "x.c", "{}");
  // A file where the page's folder would be.
  write_file(root / "out" / "sub", "in the way");
  // The reason for the folder that cannot be made is the standard library's: it differs.
  std::error_code in_the_way;
  fs::create_directories(root / "out" / "sub", in_the_way);
  const Outcome tree = run_tree({"src", "out"}, root);
  EXPECT_EQ(tree.status, 1);
  EXPECT_EQ(tree.err, "merindoltavex-tree: cannot read src/broken.c: No such file or directory\n"
                      "merindoltavex-tree: cannot write out/sub/x.c.htm: " +
                          in_the_way.message() + "\n");
  EXPECT_EQ(tree.out, "1 of 3 pages made in out, 2 skipped (1 unreadable, 1 not written); index: "
                      "out/index.html\n");
  EXPECT_EQ(files_under(root / "out"), (std::set<std::string>{"good.c.htm", "index.html", "sub"}));
}

TEST(TreeRun, APageThatCannotBeWrittenWholeLeavesThePageBeforeIt) {
  // Past the size limit, as on a full disk, writes fail: the big page's, not the small ones'.
  constexpr rlim_t size_limit = 1 << 16;
  const fs::path root = scratch("whole");
  write_file(root / "src" / "small.c", "{}");
  write_file(root / "src" / "big.c", std::string(size_limit, 'x'));
  write_file(root / "out" / "big.c.htm", "an earlier whole page");
  const Outcome tree = run_tree({"src", "out"}, root, size_limit);
  EXPECT_EQ(tree.status, 1);
  EXPECT_EQ(tree.err, "merindoltavex-tree: cannot write out/big.c.htm: File too large\n");
  EXPECT_EQ(read_file(root / "out" / "big.c.htm"), "an earlier whole page");
  EXPECT_EQ(files_under(root / "out"),
            (std::set<std::string>{"big.c.htm", "index.html", "small.c.htm"}));
}

// The sources inside OUTPUT are walked as any others; its own files there (pages, the index, an
// interrupted run's temporary files) are never sources, and the same names outside it are.
TEST(TreeRun, OutputInsideSourceIsWalkedWithoutItsOwnFiles) {
  const fs::path root = scratch("inside");
  const std::set<std::string> sources = {"a.c",
                                         "notes.txt",
                                         "x.htm",
                                         "index.html",
                                         "pages/b.c",
                                         "pages/c.htm.7.tmp.txt",
                                         "pages/x.htm",
                                         "pages/a.c.htm.12.tmp",
                                         "pages/index.html.3.tmp"};
  for (const std::string &rel : sources)
    write_file(root / "src" / rel, "{}");
  std::set<std::string> pages = {"pages/a.c.htm",
                                 "pages/index.html",
                                 "pages/notes.txt.htm",
                                 "pages/x.htm.htm",
                                 "pages/index.html.htm",
                                 "pages/pages/b.c.htm",
                                 "pages/pages/c.htm.7.tmp.txt.htm"};
  pages.insert(sources.begin(), sources.end());
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const Outcome tree = run_tree({"--include", "*", "src", "src/pages"}, root);
    EXPECT_EQ(tree.status, 0);
    EXPECT_EQ(tree.out, "6 of 6 pages made in src/pages, 0 skipped; index: src/pages/index.html\n");
    EXPECT_EQ(files_under(root / "src"), pages);
  }
}

// More workers asked for than the system starts threads for, their stacks past the memory limit:
// those that start make every page.
TEST(TreeRun, WorkersThatCannotBeStartedLeaveTheOthersEveryPage) {
  if (!std::string(TREE_EMULATOR).empty())
    GTEST_SKIP() << "the memory limit would hold the emulator's own memory too";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's own memory is past the limit";
#endif
  // Room for the program and a few threads, not for 100 threads' stacks of 8 MiB.
  constexpr rlim_t memory_limit = rlim_t{256} << 20;
  constexpr int sources = 100;
  const fs::path root = scratch("threads");
  std::set<std::string> pages = {"index.html"};
  for (int i = 0; i < sources; ++i) {
    write_file(root / "src" / ("s" + std::to_string(i) + ".c"), "{}");
    pages.insert("s" + std::to_string(i) + ".c.htm");
  }
  const Outcome tree = run(tree_command(), {"--jobs", "1024", "src", "out"}, root, "",
                           RLIM_INFINITY, false, memory_limit);
  EXPECT_EQ(tree.status, 0) << tree.err;
  EXPECT_EQ(tree.out, "100 of 100 pages made in out, 0 skipped; index: out/index.html\n");
  EXPECT_EQ(files_under(root / "out"), pages);
}

TEST(TreeRun, SecondRunReplacesPagesAndDeletesNothing) {
  const fs::path root = scratch("again");
  write_file(root / "src" / "a.c", "{}");
  write_file(root / "src" / "b.c", "{}");
  ASSERT_EQ(run_tree({"src", "out"}, root).status, 0);
  write_file(root / "src" / "a.c", "{{}}");
  fs::remove(root / "src" / "b.c");
  write_file(root / "out" / "mine.txt", "a file of the user's");
  const Outcome again = run_tree({"src", "out"}, root);
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(colours_of(read_file(root / "out" / "a.c.htm")).size(), 2 * colour_digits);
  EXPECT_EQ(files_under(root / "out"),
            (std::set<std::string>{"a.c.htm", "b.c.htm", "index.html", "mine.txt"}));
  const std::string index = read_file(root / "out" / "index.html");
  EXPECT_NE(index.find("a.c.htm"), std::string::npos);
  EXPECT_EQ(index.find("b.c.htm"), std::string::npos);
}

// Sources large enough that the two runs write the same page at the same time in most runs of
// the test, so that a clash of their temporary names or a page written in place shows.
TEST(TreeRun, TwoRunsAtOnceIntoOneOutputLeaveWholePages) {
  constexpr int sources = 40, lines = 4000;
  const fs::path root = scratch("twice");
  std::string text;
  for (int line = 0; line < lines; ++line)
    text += "if (a < b) { f(&c); }\n";
  for (int i = 0; i < sources; ++i)
    write_file(root / "src" / ("s" + std::to_string(i) + ".c"), text);
  ASSERT_EQ(run_tree({"src", "alone"}, root).status, 0);
  std::string tree;
  for (const std::string &word : tree_command())
    tree += "'" + word + "' ";
  // Both exit statuses count: the first's, waited for, then the second's.
  const Outcome both = run({"/bin/sh", "-c",
                            tree + "src out >/dev/null & first=$!; " + tree +
                                "src out >/dev/null; second=$?; wait $first && [ $second = 0 ]"},
                           {}, root);
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(files_under(root / "out"), files_under(root / "alone"));
  for (int i = 0; i < sources; ++i) {
    const std::string page = "s" + std::to_string(i) + ".c.htm";
    SCOPED_TRACE(page);
    EXPECT_EQ(mask_colours(read_file(root / "out" / page)),
              mask_colours(read_file(root / "alone" / page)));
  }
}

TEST(TreeRun, ProgressOnATerminalOnlyThenTheSummary) {
  const fs::path root = scratch("progress");
  write_file(root / "src" / "a.c", "{}");
  write_file(root / "src" / "b.c", "{}");
  const Outcome tree = run(tree_command(), {"src", "out"}, root, "", RLIM_INFINITY, true);
  EXPECT_EQ(tree.status, 0);
  // Each state of the bar over the last, from 0 done; the line cleared; the summary, its line
  // end a terminal's.
  const std::regex shown("\\r\\[ {30}\\] 0/2 pages(\\r\\[=* +\\] [01]/2 pages)*\\r {70}\\r"
                         "2 of 2 pages made in out, 0 skipped; index: out/index.html\\r\\n");
  EXPECT_TRUE(std::regex_match(tree.out, shown)) << testing::PrintToString(tree.out);
}
