#include "console.h"
#include "stdio_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Returns text as a trace shows it: a long one as its start and its length.
std::string shown(const std::string &text) {
  constexpr std::size_t longest_shown = 60;
  if (text.size() <= longest_shown)
    return text;
  return text.substr(0, longest_shown) + "... (" + std::to_string(text.size()) + " bytes)";
}
} // namespace

TEST(TypedName, OneLineOfAtMost29BytesWithoutNulNamesAFile) {
  struct Row {
    std::string input;
    bool names_a_file;
    std::string name;
    std::string rest;
  };
  const std::string name29 = "abcdefghijklmnopqrstuvwxy.src";
  ASSERT_EQ(name29.size(), max_typed_name);
  const std::vector<Row> rows = {
      {"scan.src\n1\n", true, "scan.src", "1\n"},
      {"a b\r\n", true, "a b\r", ""},
      {"no line end", true, "no line end", ""},
      {"\nscan.src\n", true, "", "scan.src\n"},
      {"", true, "", ""},
      {name29 + "\n1\n", true, name29, "1\n"},
      // A refused line is read to its end: nothing of it is left for the console's next reader.
      {name29 + "c\n1\n", false, name29, "1\n"},
      {name29 + std::string(100, 'x'), false, name29, ""},
      // At most 64 KiB of it is dropped, so that an input with no line end still ends.
      {name29 + std::string(65535, 'x') + "\n1\n", false, name29, "1\n"},
      {name29 + std::string(65536, 'x') + "\n1\n", false, name29, "\n1\n"},
      {std::string("src.c\0<b>x\n1\n", 13), false, std::string("src.c\0<b>x", 10), "1\n"},
      {std::string("\0\n", 2), false, std::string("\0", 1), ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(shown(row.input));
    std::FILE *in = stream_with(row.input);
    std::string name = "left over";
    EXPECT_EQ(read_typed_name(in, name), row.names_a_file);
    EXPECT_EQ(name, row.name);
    EXPECT_EQ(rest_of(in), row.rest);
    std::fclose(in);
  }
}

// What the pause leaves unread shows where it stopped; a pause that reads to the end of its
// input would still be waiting at a console.
TEST(ClosingPause, BlankLinesDoNotEndItTextOrNumberDoes) {
  struct Row {
    std::string input;
    std::string rest;
  };
  const std::vector<Row> rows = {
      {"1\nafter", "\nafter"},
      {"\n\n  \t\n42 rest", " rest"},
      {"\n \nx\n", "x\n"},
      // Neither hexadecimal digits nor a C hexadecimal constant are a number here.
      {"abc\n", "abc\n"},
      {"face 1\n", "face 1\n"},
      {"0x1f\n", "x1f\n"},
      {"-7\n", "\n"},
      {"99999999999999999999\n", "\n"},
      {"\n\n  \n", ""},
      {"", ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.input);
    std::FILE *in = stream_with(row.input);
    closing_pause(in);
    EXPECT_EQ(rest_of(in), row.rest);
    std::fclose(in);
  }
}
