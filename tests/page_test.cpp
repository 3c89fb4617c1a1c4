#include "colour.h"
#include "page.h"
#include "page_colours.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
const std::string table_tail = "' cellspacing='1' cellpadding='1' border='0'> \n<tr>\n<td>\n\n";
const std::string block_open = "{" + colour_marker + colour_mask + table_tail;
const std::string block_close = "</font>\n</td>\n</tr>\n</table>\n}";

std::string header(const std::string &shown_name) {
  return "<html> \n<head> \n<title>Scope Analysis of " + shown_name +
         "</title>\n</head> \n <body>\n";
}

std::string footer(const std::string &shown_name) {
  return "<hr>\nScope Analysis of " + shown_name +
         " produced by velkor <FONT color=#cc0000>Mer</FONT><FONT color=#00cc00>in<FONT "
         "\ncolor=#0033ff>dol</FONT>ta</FONT><FONT color=#cc0000>vex \n</FONT>\n"
         "<a href = \"https://velkor.example/\">velkor.example</a>\n\n </body>\n</html>";
}

std::string write(const std::string &source, const std::string &name = "scan.src") {
  std::istringstream in(source);
  std::ostringstream out;
  write_page(in, out, name);
  return out.str();
}

// A stream buffer that records the text written and marks every flush with '|'.
class FlushMarkingBuf : public std::streambuf {
public:
  std::string text;

protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof())
      text += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
  }
  int sync() override {
    text += '|';
    return 0;
  }
};

// A stream buffer that yields its text and then fails the next read, as a disk error would.
class FailingReadBuf : public std::streambuf {
public:
  explicit FailingReadBuf(std::string text) : text_(std::move(text)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

protected:
  int_type underflow() override {
    throw std::ios_base::failure("read error");
  }

private:
  std::string text_;
};
} // namespace

TEST(PageFormat, EmptySourceGivesThirteenLinesOfHeaderAndFooter) {
  const std::string expected = "<html> \n"
                               "<head> \n"
                               "<title>Scope Analysis of scan.src</title>\n"
                               "</head> \n"
                               " <body>\n"
                               "<hr>\n"
                               "Scope Analysis of scan.src produced by velkor <FONT "
                               "color=#cc0000>Mer</FONT><FONT color=#00cc00>in<FONT \n"
                               "color=#0033ff>dol</FONT>ta</FONT><FONT color=#cc0000>vex \n"
                               "</FONT>\n"
                               "<a href = \"https://velkor.example/\">velkor.example</a>\n"
                               "\n"
                               " </body>\n"
                               "</html>";
  EXPECT_EQ(write(""), expected);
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
      {"one\ntwo\n", "one<br>\ntwo<br>\n"},
      {"last line", "last line"},
      {"crlf\r\n", "crlf\r<br>\n"},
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

TEST(PageFormat, FlushesFollowLineEndsAndBracesOnly) {
  FlushMarkingBuf buf;
  std::ostream out(&buf);
  std::istringstream in("a{b}\nc");
  write_page(in, out, "x.c");
  EXPECT_EQ(mask_colours(buf.text),
            "<html> \n<head> \n<title>Scope Analysis of x.c</title>\n|</head> \n <body>\n|"
            "a{<table bgcolor='#######' cellspacing='1' cellpadding='1' border='0'> \n"
            "<tr>\n<td>\n\n|b</font>\n|</td>\n</tr>\n</table>\n|}<br>\n|c<hr>\n|"
            "Scope Analysis of x.c produced by velkor <FONT color=#cc0000>Mer</FONT><FONT "
            "color=#00cc00>in<FONT \ncolor=#0033ff>dol</FONT>ta</FONT><FONT color=#cc0000>vex "
            "\n</FONT>\n|<a href = \"https://velkor.example/\">velkor.example</a>\n|\n "
            "</body>\n|</html>");
}

TEST(PageFormat, ReadErrorEndsBodyAndFooterFollows) {
  FailingReadBuf buf("int x;\n{");
  std::istream in(&buf);
  std::ostringstream out;
  write_page(in, out, "scan.src");
  EXPECT_TRUE(in.bad());
  EXPECT_EQ(mask_colours(out.str()),
            header("scan.src") + "int x;<br>\n" + block_open + footer("scan.src"));
}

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
