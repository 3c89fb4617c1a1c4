#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

// What a tree's page tells of its source's braces: the blocks opened, the deepest nesting, the
// blocks still open at the end, and whether a "}" came with no block open.
struct brace_counts {
  std::uint64_t blocks = 0;
  std::uint64_t deepest = 0;
  std::uint64_t open = 0;
  bool stray_close = false;
};

// Tells whether the braces counted balance: no stray "}" and no block left open.
inline bool balanced(const brace_counts &counts) {
  return !counts.stray_close && counts.open == 0;
}

// Returns the entity that the pages write for the byte c ("&amp;", "&lt;", "&gt;"), so that a
// browser shows it as it is; empty for any other byte, written as it is.
std::string_view html_entity(int c);

// Writes text to out as it is; false if a write failed.
bool put_text(std::FILE *out, std::string_view text);

// Returns the page name for a typed name: everything up to and including its first '.',
// then "htm"; a name with no '.' gets ".htm" appended.
std::string page_name(const std::string &typed_name);

// Writes the whole page for the source read from in: header, translated body, footer. A read
// error ends the body as the end of in does; a failed write ends the page at once, with no
// more of in read. Failures show only in the streams' error indicators (std::ferror).
void write_page(std::FILE *in, std::FILE *out, const std::string &typed_name);

// Writes the same page as write_page, its colour digits drawn by colour_digit from colours
// instead of rand(), and counts the source's braces into counts. Flushes nothing: the caller's
// close writes the page.
void write_tree_page(std::FILE *in, std::FILE *out, const std::string &typed_name,
                     std::mt19937 &colours, brace_counts &counts);
