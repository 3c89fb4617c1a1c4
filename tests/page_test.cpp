#include "colour.h"
#include "page.h"
#include "page_colours.h"
#include "page_format.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif

#include "stdio_text.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
const std::string block_open = "{" + colour_marker + colour_mask + PAGE_TABLE_REST;
const std::string block_close = PAGE_FONT_END PAGE_TABLE_END "}";
// Where text files end their lines in CR LF, the pair is one line end.
#ifdef _WIN32
const std::string crlf_body = "crlf" PAGE_LINE_END;
#else
const std::string crlf_body = "crlf\r" PAGE_LINE_END;
#endif

std::string header(const std::string &shown_name) {
  return PAGE_HEAD PAGE_TITLE + shown_name + PAGE_TITLE_END PAGE_BODY_START;
}

std::string footer(const std::string &shown_name) {
  return PAGE_RULE PAGE_SIGNATURE + shown_name + PAGE_MAKER PAGE_LINK PAGE_BODY_END PAGE_END;
}

// The page for source under the typed name scan.src, or name.
std::string write(const std::string &source, const std::string &name = "scan.src") {
  return page_of(source, name);
}

// Returns a path for a scratch file of the given name, in the working folder, which is the
// build's own.
std::string scratch_name(const std::string &name) {
  return "page-test-" + name;
}

// Returns a stream on which every read fails.
std::FILE *unreadable_stream(const std::string &path) {
#ifdef _WIN32
  // Wine's C runtime, unlike Windows's, reads a stream opened only for writing without an
  // error; a stream for reading made on a file opened only for writing fails in both.
  return _fdopen(_open(path.c_str(), _O_WRONLY | _O_CREAT, _S_IREAD | _S_IWRITE), "r");
#else
  return std::fopen(path.c_str(), "w");
#endif
}

// Each write of a page stream is seen only through a glibc cookie stream: the tests of flushes
// and of a page failing part way run where the C library is glibc.
#ifdef __GLIBC__
// A page stream whose every write is recorded, up to fail_after bytes; past them writes fail,
// or, where it fails once, only the first write past them does and the rest are recorded.
struct RecordedPage {
  std::string text;
  std::size_t fail_after = std::string::npos;
  bool fails_once = false;
};

// Opens a stream onto page with a buffer larger than any page here, so that only a flush or
// the close writes, and each write is one flush: marked with '|' after the text it wrote.
std::FILE *open_recorded(RecordedPage &page) {
  cookie_io_functions_t io{};
  io.write = [](void *cookie, const char *data, std::size_t size) -> ssize_t {
    auto &page = *static_cast<RecordedPage *>(cookie);
    if (page.text.size() + size > page.fail_after) {
      if (page.fails_once)
        page.fail_after = std::string::npos;
      return -1;
    }
    page.text.append(data, size).push_back('|');
    return static_cast<ssize_t>(size);
  };
  std::FILE *out = fopencookie(&page, "w", io);
  if (out == nullptr) {
    std::perror("fopencookie");
    std::abort();
  }
  setvbuf(out, nullptr, _IOFBF, 1 << 20);
  return out;
}

// Returns the texts of a recorded page's writes as the page records them.
std::string writes(std::initializer_list<const char *> texts) {
  std::string page;
  for (const char *text : texts)
    page.append(text).push_back('|');
  return page;
}

// Opens a stream that yields text, then fails its next read as a disk error would.
std::FILE *open_failing_read(std::string &text) {
  cookie_io_functions_t io{};
  io.read = [](void *cookie, char *data, std::size_t size) -> ssize_t {
    auto &text = *static_cast<std::string *>(cookie);
    if (text.empty())
      return -1;
    const std::size_t taken = text.copy(data, size);
    text.erase(0, taken);
    return static_cast<ssize_t>(taken);
  };
  return fopencookie(&text, "r", io);
}
#endif
} // namespace

TEST(PageFormat, EmptySourceGivesThirteenLinesOfHeaderAndFooter) {
  const std::string page = write("");
  EXPECT_EQ(page, header("scan.src") + footer("scan.src"));
  std::vector<std::string> lines(1);
  for (char c : page) {
    if (c == '\n')
      lines.emplace_back();
    else
      lines.back().push_back(c);
  }
  // The eleventh line, empty, ends the body; the last has no line end.
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[10], "");
  EXPECT_EQ(lines[12], PAGE_END);
}

TEST(PageFormat, BracesOnlyGiveOneTableBetweenHeaderAndFooter) {
  EXPECT_EQ(mask_colours(write("{}")),
            header("scan.src") + block_open + block_close + footer("scan.src"));
}

TEST(PageFormat, EachSourceByteHasItsTranslation) {
  struct Row {
    std::string source;
    std::string body;
  };
  const std::vector<Row> rows = {
      {"plain text", "plain text"},
      {"a<b>c", "a&lt;b&gt;c"},
      {"int &params, &current;", "int &amp;params, &amp;current;"},
      {"\"q\" 'c'\t x", "\"q\" 'c'\t x"},
      {"one\ntwo\n", "one" PAGE_LINE_END "two" PAGE_LINE_END},
      {"last line", "last line"},
      {"crlf\r\n", crlf_body},
      // Only a CR before a line end joins it: an empty line or a tab before one stays.
      {"a\n\nb\t\nc\n", "a" PAGE_LINE_END PAGE_LINE_END "b\t" PAGE_LINE_END "c" PAGE_LINE_END},
      {"lone\rcr\r", "lone\rcr\r"},
      {std::string("\0\x80\xff", 3), std::string("\0\x80\xff", 3)},
      {"f() { if (x) { } }",
       "f() " + block_open + " if (x) " + block_open + " " + block_close + " " + block_close},
      {"}", block_close},
      {"{", block_open},
      {"// { \"}\"", "// " + block_open + " \"" + block_close + "\""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.source);
    EXPECT_EQ(mask_colours(write(row.source)), header("scan.src") + row.body + footer("scan.src"));
  }
}

TEST(PageFormat, TypedNameIsEscapedInTitleAndFooter) {
  EXPECT_EQ(write("", "a&b<i>.src"),
            header("a&amp;b&lt;i&gt;.src") + footer("a&amp;b&lt;i&gt;.src"));
}

TEST(PageFormat, EachBraceDrawsSixFreshDigitsInOrder) {
  const unsigned seed = 7;
  std::srand(seed);
  std::string colours;
  for (std::size_t i = 0; i < 3 * colour_digits; ++i)
    colours += colour_digit(std::rand());
  std::srand(seed);
  EXPECT_EQ(colours_of(write("{{}{")), colours);
}

#ifdef __GLIBC__
TEST(PageFormat, FlushesFollowLineEndsAndBracesOnly) {
  RecordedPage page;
  std::FILE *out = open_recorded(page);
  std::FILE *in = stream_with("a{b}\nc");
  write_page(in, out, "x.c");
  EXPECT_EQ(mask_colours(page.text),
            writes({PAGE_HEAD PAGE_TITLE "x.c" PAGE_TITLE_END, PAGE_BODY_START,
                    "a{" PAGE_TABLE_START "######" PAGE_TABLE_REST, "b" PAGE_FONT_END,
                    PAGE_TABLE_END, "}" PAGE_LINE_END, "c" PAGE_RULE,
                    PAGE_SIGNATURE "x.c" PAGE_MAKER, PAGE_LINK, PAGE_BODY_END}));
  const std::string flushed = page.text;
  std::fclose(out); // the last text is written only now
  EXPECT_EQ(page.text, flushed + PAGE_END "|");
  std::fclose(in);
}
#endif

TEST(PageFormat, ReadErrorEndsBodyAndFooterFollows) {
  struct Row {
    const char *what;
    std::FILE *(*open)();
    std::string body;
  };
  const std::vector<Row> rows = {
      {"source that cannot be read", [] { return unreadable_stream(scratch_name("unreadable")); },
       ""},
#ifdef __GLIBC__
      {"read that fails after some text",
       [] {
         static std::string text;
         text = "int x;\n{";
         return open_failing_read(text);
       },
       "int x;" PAGE_LINE_END + block_open},
#endif
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    std::FILE *in = row.open();
    ASSERT_NE(in, nullptr);
    std::FILE *out = std::tmpfile();
    write_page(in, out, "scan.src");
    EXPECT_TRUE(std::ferror(in));
    EXPECT_FALSE(std::ferror(out));
    EXPECT_EQ(mask_colours(contents_of(out)), header("scan.src") + row.body + footer("scan.src"));
    std::fclose(in);
    std::fclose(out);
  }
  std::remove(scratch_name("unreadable").c_str());
}

TEST(PageFormat, FailedWriteEndsPageAndReadsNoMore) {
  struct Row {
    const char *what;
    std::FILE *(*open)();
  };
  const std::vector<Row> rows = {
      // A stream open only for reading fails every write.
      {"read-only page",
       [] {
         std::fclose(std::fopen(scratch_name("read-only").c_str(), "w"));
         return std::fopen(scratch_name("read-only").c_str(), "r");
       }},
#ifdef __GLIBC__
      {"page that fails in the body",
       [] {
         static RecordedPage page;
         page = RecordedPage{"", 300};
         return open_recorded(page);
       }},
#endif
  };
  std::string source;
  for (int line = 0; line < 100000; ++line)
    source += "{ line; }\n";
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    std::FILE *in = stream_with(source);
    std::FILE *out = row.open();
    ASSERT_NE(out, nullptr);
    write_page(in, out, "scan.src");
    EXPECT_TRUE(std::ferror(out));
    EXPECT_LT(std::ftell(in), 100);
    std::fclose(in);
    std::fclose(out);
  }
  std::remove(scratch_name("read-only").c_str());
}

#ifdef __GLIBC__
// The page takes writes again after the one that failed, as a disk that was full may: the rest
// of the page is not written all the same.
TEST(PageFormat, NothingIsWrittenAfterAFailedWrite) {
  const std::string written =
      writes({PAGE_HEAD PAGE_TITLE "x.c" PAGE_TITLE_END, PAGE_BODY_START,
              "a{" PAGE_TABLE_START "######" PAGE_TABLE_REST, "b" PAGE_FONT_END});
  // The write after these, PAGE_TABLE_END, fails.
  RecordedPage page{"", written.size(), true};
  std::FILE *out = open_recorded(page);
  std::FILE *in = stream_with("a{b}\nc");
  write_page(in, out, "x.c");
  EXPECT_TRUE(std::ferror(out));
  EXPECT_EQ(mask_colours(page.text), written);
  EXPECT_EQ(rest_of(in), "\nc");
  std::fclose(in);
  std::fclose(out);
}
#endif

TEST(PageName, CutAfterFirstDotThenHtm) {
  struct Row {
    std::string typed;
    std::string page;
  };
  const std::vector<Row> rows = {
      {"notes.txt", "notes.htm"},
      {"archive.tar.gz", "archive.htm"},
      {"../src/util.src", ".htm"},
      {"page.", "page.htm"},
      {"index.htm", "index.htm"},
      {"Makefile", "Makefile.htm"},
      {"abcdefghijklmnopqrstuvwxyzab.", "abcdefghijklmnopqrstuvwxyzab.htm"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.typed);
    EXPECT_EQ(page_name(row.typed), row.page);
  }
}
