// merindoltavex-tree's parts: its pages against the tool's, the braces counted, the command line,
// the globs, the walk, the names and links, and the index.
#include "colour.h"
#include "index.h"
#include "page.h"
#include "page_colours.h"
#include "tree.h"

#include <gtest/gtest.h>

#include "stdio_text.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>
#ifdef __linux__
#include <sched.h>
#endif

namespace fs = std::filesystem;

namespace {
// Returns the tree's page of source under name, its colours drawn from a generator seeded with
// seed, and its braces in counts.
std::string tree_page_of(const std::string &source, const std::string &name, unsigned seed,
                         brace_counts &counts) {
  // The page goes to a temporary file and is read back whole. Both streams' error flags are
  // checked before fclose, because they cannot be read once the streams are closed.
  std::FILE *in = stream_with(source);
  std::FILE *out = std::tmpfile();
  // The seed is kept so that a caller can build a second generator with the same seed and replay
  // the draws the page used.
  std::mt19937 colours(seed);
  write_tree_page(in, out, name, colours, counts);
  EXPECT_FALSE(std::ferror(in) || std::ferror(out));
  std::string page = contents_of(out);
  std::fclose(in);
  std::fclose(out);
  return page;
}

// A scratch folder of the test's own, made empty, in the working folder (the build's own).
fs::path scratch(const std::string &name) {
  // The prefix keeps these folders apart from the run tests' tree-run- ones in the same working
  // folder. remove_all first clears whatever an earlier test run left there.
  const fs::path path = fs::current_path() / ("tree-test-" + name);
  fs::remove_all(path);
  fs::create_directories(path);
  return path;
}

// Writes text to the file at path, making its folders.
void write_file(const fs::path &path, const std::string &text = "") {
  // The text defaults to empty so that the walk tests can make a file that only has to exist.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}
} // namespace

TEST(TreePage, SameBytesAsTheToolsPageAndDigitsFromTheWorkersGenerator) {
  // The sources cover an empty file, braces left open and closed too often, CR LF line ends, and a
  // NUL and a 0xff byte. The last is built with an explicit length of 3 because the NUL would
  // otherwise end the literal.
  const std::vector<std::string> sources = {"", "{}", "f() { if (x < y && z > 0) { \"q\" } }\n}\n{",
                                            "a\r\nb\n", std::string("\0\xff{", 3)};
  // The name mixes a space, HTML-special characters and bytes above 127, so the page's escaping of
  // its name is compared too.
  const std::string name = "dir with space/<&\"\xc3\xa9>.c";
  const unsigned seed = 7;
  for (const std::string &source : sources) {
    SCOPED_TRACE(source);
    brace_counts counts;
    const std::string page = tree_page_of(source, name, seed, counts);
    // With colours masked, the page must match page_of's byte for byte. The colours are checked
    // separately below, because the tree draws them from the seeded generator.
    EXPECT_EQ(mask_colours(page), mask_colours(page_of(source, name)));
    // A fresh generator with the same seed makes one draw for each colour digit in the page, in
    // order. An extra or skipped draw in write_tree_page shifts every later digit, so the strings
    // differ.
    std::mt19937 colours(seed);
    std::string digits;
    for (std::size_t i = 0; i < colours_of(page).size(); ++i)
      digits += colour_digit(static_cast<int>(colours()));
    EXPECT_EQ(colours_of(page), digits);
  }
}

TEST(TreePage, CountsBoxesDeepestNestingAndBalance) {
  struct Row {
    std::string source;
    std::uint64_t blocks, deepest;
    bool balanced;
  };
  // Braces count even inside quotes and comments: in "{" // } the quoted { opens one box and the
  // commented } closes it. A } at depth zero does not push the depth below zero. For example,
  // "}}{" still reaches depth 1 with one box, yet is unbalanced.
  const std::vector<Row> rows = {
      {"", 0, 0, true},         {"no braces\n", 0, 0, true}, {"}", 0, 0, false},
      {"}}{", 1, 1, false},     {"{{", 2, 2, false},         {"{}{}", 2, 1, true},
      {"{{}{{}}}", 4, 3, true}, {"{}}{", 2, 1, false},       {"\"{\" // }", 1, 1, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.source);
    brace_counts counts;
    // The name and seed do not matter here: the page is discarded and only counts is checked.
    tree_page_of(row.source, "x.c", 1, counts);
    EXPECT_EQ(counts.blocks, row.blocks);
    EXPECT_EQ(counts.deepest, row.deepest);
    EXPECT_EQ(balanced(counts), row.balanced);
  }
}

TEST(TreeArguments, ReadAsTheCommandLineSays) {
  struct Row {
    std::vector<std::string> arguments;
    tree_request request;
    std::string problem;
    std::vector<std::string> includes, excludes;
    unsigned jobs;
  };
  // 0 can never be an accepted jobs value (1 to 1024), so it marks rows whose worker count is not
  // fixed.
  const unsigned any = 0;
  // The rows show options mixed with operands in any order and both --opt value and --opt=value.
  // -- ends the options, so -src is taken as SOURCE. --help wins even after operands, and a
  // message names the option as it was typed, -j or --jobs.
  const std::vector<Row> rows = {
      {{"src", "out"}, make_tree_pages, "", {}, {}, any},
      {{"--include", "*.c", "--include=*.h", "src", "--exclude", "t*", "out", "-j", "3"},
       make_tree_pages,
       "",
       {"*.c", "*.h"},
       {"t*"},
       3},
      {{"--jobs=1024", "--", "-src", "out"}, make_tree_pages, "", {}, {}, 1024},
      {{"src", "out", "--help"}, show_tree_help, "", {}, {}, any},
      {{"--version"}, show_tree_version, "", {}, {}, any},
      {{}, bad_tree_usage, "missing SOURCE and OUTPUT", {}, {}, any},
      {{"src"}, bad_tree_usage, "missing OUTPUT", {}, {}, any},
      {{"a", "b", "c"}, bad_tree_usage, "one SOURCE and one OUTPUT are taken, not c", {}, {}, any},
      {{"--bogus", "a", "b"}, bad_tree_usage, "unknown option --bogus", {}, {}, any},
      {{"a", "b", "--include"}, bad_tree_usage, "--include needs a value", {}, {}, any},
      {{"a", "b", "--jobs", "0"},
       bad_tree_usage,
       "--jobs takes a number from 1 to 1024, not 0",
       {},
       {},
       any},
      {{"a", "b", "-j", "1025"},
       bad_tree_usage,
       "-j takes a number from 1 to 1024, not 1025",
       {},
       {},
       any},
      {{"a", "b", "--jobs=x"},
       bad_tree_usage,
       "--jobs takes a number from 1 to 1024, not x",
       {},
       {},
       any},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.arguments));
    tree_options options;
    std::string problem;
    EXPECT_EQ(parse_tree_arguments(row.arguments, options, problem), row.request);
    EXPECT_EQ(problem, row.problem);
    // Options are checked only when pages are to be made; for help, version or bad usage the test
    // makes no claim on them.
    if (row.request != make_tree_pages)
      continue;
    EXPECT_EQ(options.includes, row.includes);
    EXPECT_EQ(options.excludes, row.excludes);
    // Without --jobs, the core count: at least one.
    if (row.jobs == any)
      EXPECT_GE(options.jobs, 1u);
    else
      EXPECT_EQ(options.jobs, row.jobs);
  }
}

#ifdef __linux__
// Without --jobs, one worker for each core that the process may run on: one under taskset -c 0.
TEST(TreeArguments, JobsDefaultToTheCoresTheProcessMayRunOn) {
  // The loop stops at the first core in the allowed set, so one ends up holding exactly one core.
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  for (int core = 0; core < CPU_SETSIZE && CPU_COUNT(&one) == 0; ++core)
    if (CPU_ISSET(core, &all))
      CPU_SET(core, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  tree_options options;
  std::string problem;
  const tree_request request = parse_tree_arguments({"src", "out"}, options, problem);
  // The full set is restored before any expectation, so the remaining tests do not run on one
  // core. Pid 0 means the calling thread.
  sched_setaffinity(0, sizeof all, &all);
  EXPECT_EQ(request, make_tree_pages);
  EXPECT_EQ(options.jobs, 1u);
}
#endif

TEST(TreeGlob, MatchesAsShellsDoWithDoubleStarAcrossFolders) {
  struct Row {
    std::string glob, text;
    bool matches;
  };
  const std::vector<Row> rows = {
      {"*.c", "scan.c", true},
      {"*.c", "scan.cc", false},
      {"*.c", "sub/scan.c", false},
      {"s?an.c", "scan.c", true},
      {"s?an.c", "s/an.c", false},
      {"[a-c]x", "bx", true},
      {"[!a-c]x", "bx", false},
      {"[^a]x", "zx", true},
      {"[]]x", "]x", true},
      {"[x", "[x", true},
      {"**/*.c", "scan.c", true},
      {"**/*.c", "a/b/scan.c", true},
      {"src/**", "src/a/b.c", true},
      {"src/*", "src/a/b.c", false},
      {"a/**/b", "a/b", true},
      {"a/**/b", "a/x/y/b", true},
      {"a**b", "a/x/b", true},
      {"*", "", true},
      {"", "", true},
      {"", "x", false},
      {"*a*b", "aaaaaaaaaaaac", false},
      {"x*", "x", true},
      // Many stars on a long name: each tried at every place of the others would take hours.
      {"*a*a*a*a*a*a*b", std::string(200, 'a'), false},
      {"*a*a*a*a*a*a*b", std::string(200, 'a') + "b", true},
      {"**a**a**a**a**a**a**b", std::string(100, 'a') + "/" + std::string(100, 'a'), false},
  };
  for (const Row &row : rows) {
    // The text is cut to 20 bytes so that the 200-byte rows keep the trace readable.
    SCOPED_TRACE(row.glob + " " + row.text.substr(0, 20));
    EXPECT_EQ(glob_matches(row.glob, row.text), row.matches);
  }
}

TEST(TreeSources, ChosenByExtensionOrIncludesLessExcludes) {
  struct Row {
    std::string rel;
    std::vector<std::string> includes, excludes;
    bool chosen;
  };
  // Extensions are matched without regard to case. Any include replaces the default extensions, so
  // scan.c is dropped under *.txt. An exclude also reaches the file's own name: scan.* drops
  // sub/scan.c, though *.c alone does not match that path in the glob test above. page.c.htm is
  // not chosen by default.
  const std::vector<Row> rows = {
      {"scan.c", {}, {}, true},
      {"sub/Scan.CPP", {}, {}, true},
      {"lib.rs", {}, {}, true},
      {"style.css", {}, {}, true},
      {"notes.txt", {}, {}, false},
      {"Makefile", {}, {}, false},
      {"page.c.htm", {}, {}, false},
      {"notes.txt", {"*.txt"}, {}, true},
      {"scan.c", {"*.txt"}, {}, false},
      {"sub/scan.c", {}, {"scan.*"}, false},
      {"sub/scan.c", {}, {"scan.c/*"}, true},
      {"sub/scan.c", {}, {"sub/*"}, false},
      {"deep/sub/scan.c", {"deep/**"}, {"*.h"}, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.rel);
    EXPECT_EQ(is_chosen_source(row.rel, row.includes, row.excludes), row.chosen);
  }
}

TEST(TreeNames, PageBesideItsPathAndLinkPercentEncoded) {
  struct Row {
    std::string rel, page, link;
  };
  // Each page is its path plus .htm under OUTPUT. The link keeps letters, '/', '~', '-' and '_',
  // and writes every other byte as %XX in upper-case hex, including each byte above 127.
  const std::vector<Row> rows = {
      {"scan.c", "out/scan.c.htm", "scan.c.htm"},
      {"src/scan.h", "out/src/scan.h.htm", "src/scan.h.htm"},
      {"a b/<&\"'#?%.c", "out/a b/<&\"'#?%.c.htm", "a%20b/%3C%26%22%27%23%3F%25.c.htm"},
      {"caf\xc3\xa9/~x-y_z.c", "out/caf\xc3\xa9/~x-y_z.c.htm", "caf%C3%A9/~x-y_z.c.htm"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.rel);
    // u8path reads the expected path as UTF-8 whatever the platform's narrow encoding is.
    EXPECT_EQ(page_path("out", row.rel), fs::u8path(row.page));
    EXPECT_EQ(page_link(row.rel), row.link);
  }
}

TEST(TreeWalk, SortedSourcesWithoutHiddenOrExcludedFolders) {
  const fs::path root = scratch("walk");
  for (const char *rel :
       {"b.c", "a.h", "notes.txt", "sub/z.cpp", "sub/deeper/y.js", ".git/x.c", "sub/.cache/w.c",
        "vendor/v.c", "sub/vendor/u.c", "ext/t.c", "pages/old.c", ".hidden.c"})
    write_file(root / rel, "{}");
  // OUTPUT lies inside SOURCE here, yet pages/old.c is still expected: its sources are walked like
  // any others.
  tree_options options;
  options.source = root;
  options.output = root / "pages";
  // A glob that ends in '/' names folders: b.c/ leaves the file b.c.
  options.excludes = {"vendor/", "b.c/", "ext"};
  // Hidden folders such as .git and sub/.cache are skipped while the hidden file .hidden.c is
  // kept. vendor/ drops folders of that name at any depth, ext drops ext/t.c, b.c/ spares the file
  // b.c, and notes.txt fails the extension test.
  const tree_walk walk = find_sources(options);
  // The sources come back sorted, so .hidden.c comes first: '.' sorts before letters.
  EXPECT_EQ(walk.sources, (std::vector<std::string>{".hidden.c", "a.h", "b.c", "pages/old.c",
                                                    "sub/deeper/y.js", "sub/z.cpp"}));
  EXPECT_TRUE(walk.unreadable_folders.empty());
  EXPECT_EQ(walk.folder_links, 0u);
}

TEST(TreeWalk, FolderThatCannotBeReadIsNamedWithItsReason) {
  const fs::path root = scratch("unreadable");
  tree_options options;
  options.source = root / "gone";
  options.output = root / "pages";
  std::error_code reason;
  // The same failure is provoked with directory_iterator, so the expected reason is the library's
  // own message, which can differ between platforms.
  const fs::directory_iterator probe(options.source, reason);
  const tree_walk walk = find_sources(options);
  EXPECT_TRUE(walk.sources.empty());
  EXPECT_EQ(walk.unreadable_folders,
            (std::vector<std::string>{shown_path(options.source) + ": " + reason.message()}));
}

#ifndef _WIN32
// Links need a privilege on Windows.
TEST(TreeWalk, FolderLinksNotFollowedFileLinksTaken) {
  // loop and real/up are folder links, one of them leading back up. They are counted but not
  // followed, so the walk ends and real/a.c appears once. The file links b.c and broken.c are both
  // taken, though broken.c's target is missing.
  const fs::path root = scratch("links");
  write_file(root / "real/a.c");
  fs::create_directory_symlink("real", root / "loop");
  fs::create_directory_symlink("..", root / "real/up");
  fs::create_symlink("real/a.c", root / "b.c");
  fs::create_symlink("missing.c", root / "broken.c");
  tree_options options;
  options.source = root;
  options.output = root / "pages";
  const tree_walk walk = find_sources(options);
  EXPECT_EQ(walk.sources, (std::vector<std::string>{"b.c", "broken.c", "real/a.c"}));
  EXPECT_EQ(walk.folder_links, 2u);
}
#endif

TEST(TreeIndex, TotalsDeepestFilesAndARowForEachPage) {
  std::vector<index_row> rows = {
      {"a b/<x>.c", {3, 2, 0, false}},
      {"close.h", {0, 0, 0, true}},
      {"empty.c", {0, 0, 0, false}},
      {"open.c", {2, 2, 2, false}},
  };
  std::FILE *out = std::tmpfile();
  // The source folder name src& must come out escaped in both the title and the heading.
  ASSERT_TRUE(write_index(out, "src&", rows));
  const std::string head =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Scope pages of src&amp;</title>\n<style>\nbody { font-family: sans-serif; }\n"
      "table { border-collapse: collapse; }\nth, td { padding: 2px 8px; text-align: left; }\n"
      "td.n { text-align: right; }\n</style>\n</head>\n<body>\n<h1>Scope pages of src&amp;</h1>\n";
  // The 5 boxes are 3+0+0+2 and the 2 unbalanced are close.h and open.c. The deepest list holds
  // only the two pages that nest 2 deep; the ones with no boxes are left out.
  EXPECT_EQ(contents_of(out),
            head + "<p>4 pages, 5 boxes, 2 unbalanced; deepest nesting 2.</p>\n"
                   "<h2>Deepest nesting</h2>\n<ol>\n"
                   "<li><a href=\"a%20b/%3Cx%3E.c.htm\">a b/&lt;x&gt;.c</a>: 2</li>\n"
                   "<li><a href=\"open.c.htm\">open.c</a>: 2</li>\n</ol>\n"
                   "<h2>Pages</h2>\n<table>\n<thead><tr><th>Page</th><th>Boxes</th>"
                   "<th>Deepest nesting</th><th>Braces</th></tr></thead>\n<tbody>\n"
                   "<tr><td><a href=\"a%20b/%3Cx%3E.c.htm\">a b/&lt;x&gt;.c</a></td>"
                   "<td class=\"n\">3</td><td class=\"n\">2</td><td></td></tr>\n"
                   "<tr><td><a href=\"close.h.htm\">close.h</a></td>"
                   "<td class=\"n\">0</td><td class=\"n\">0</td><td>unbalanced</td></tr>\n"
                   "<tr><td><a href=\"empty.c.htm\">empty.c</a></td>"
                   "<td class=\"n\">0</td><td class=\"n\">0</td><td></td></tr>\n"
                   "<tr><td><a href=\"open.c.htm\">open.c</a></td>"
                   "<td class=\"n\">2</td><td class=\"n\">2</td><td>unbalanced</td></tr>\n"
                   "</tbody>\n</table>\n</body>\n</html>\n");
  std::fclose(out);
}

TEST(TreeIndex, DeepestListHoldsTheTenDeepestWithBlocksOnly) {
  struct Row {
    std::size_t files;
    std::size_t listed;
  };
  // File i has i boxes and nests i deep, so f0 is never listed: 3 files list 2, and 12 files are
  // cut to deepest_listed.
  const std::vector<Row> rows = {{0, 0}, {1, 0}, {3, 2}, {12, deepest_listed}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.files);
    // File i nests i deep: the first has no block.
    std::vector<index_row> pages;
    for (std::uint64_t i = 0; i < row.files; ++i)
      pages.push_back({"f" + std::to_string(i) + ".c", {i, i, 0, false}});
    std::FILE *out = std::tmpfile();
    ASSERT_TRUE(write_index(out, "src", pages));
    const std::string index = contents_of(out);
    std::fclose(out);
    std::size_t listed = 0;
    // Counting <li> counts the deepest list alone, since the page table uses <tr> rows.
    for (auto at = index.find("<li>"); at != std::string::npos; at = index.find("<li>", at + 1))
      ++listed;
    EXPECT_EQ(listed, row.listed);
    // The deepest first.
    if (row.listed > 0) {
      // The first item must be the last file, the deepest one.
      EXPECT_NE(index.find("<ol>\n<li><a href=\"f" + std::to_string(row.files - 1) + ".c.htm"),
                std::string::npos);
    }
  }
}
