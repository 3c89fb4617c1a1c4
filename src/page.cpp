#include "page.h"

#include "colour.h"
#include "files.h"

#include <algorithm>
#include <array>
#include <climits>
#include <string_view>

namespace {
constexpr int colour_digits = 6;
constexpr const char *page_suffix = "htm";

// The bytes that the page does not copy as they are.
constexpr std::array<bool, UCHAR_MAX + 1> marked_up = [] {
  std::array<bool, UCHAR_MAX + 1> table{};
  for (unsigned char c : std::string_view("{}\n&<>"))
    table[c] = true;
  return table;
}();

// Each function below writes to out and returns false once a write has failed. Those templated on
// tree write the tool's page (false: colours from rand(), each line end flushed) or a tree's page
// (true: colours from the worker's generator, braces counted, the page flushed only when closed).
// Both give the same bytes; the tool's instance does nothing more than it did alone.

// What a tree's page draws its colours from and counts its braces into; unused for the tool's.
struct tree_page {
  std::mt19937 *colours;
  brace_counts *counts;
};

// Writes text as it is.
bool put(std::FILE *out, std::string_view text) {
  // A byte at a time into the buffer costs less than a call to fwrite for the short texts here.
  for (char c : text)
    if (put_byte(c, out) == EOF)
      return false;
  return true;
}

// Writes text followed by a line end, flushed in the tool's page.
template <bool tree> bool put_flushed_line(std::FILE *out, std::string_view text) {
  return put(out, text) && put_byte('\n', out) != EOF && (tree || std::fflush(out) == 0);
}

// Writes c, or the entity that stands for it, so that a browser shows it exactly.
bool put_shown(std::FILE *out, int c) {
  const std::string_view entity = html_entity(c);
  return entity.empty() ? put_byte(c, out) != EOF : put(out, entity);
}

// Writes each byte of text as put_shown above does.
bool put_shown(std::FILE *out, const std::string &text) {
  for (char c : text)
    if (!put_shown(out, static_cast<unsigned char>(c)))
      return false;
  return true;
}

// Writes "{", then opens its block's table in a fresh colour: the "{" stays visible before it.
template <bool tree> bool put_block_open(std::FILE *out, const tree_page &page) {
  char colour[colour_digits];
  for (char &digit : colour)
    digit = tree ? colour_digit(static_cast<int>((*page.colours)())) : randhex();
  if constexpr (tree) {
    brace_counts &counts = *page.counts;
    ++counts.blocks;
    counts.deepest = std::max(counts.deepest, ++counts.open);
  }
  return put(out, "{<table bgcolor='#") && put(out, std::string_view(colour, colour_digits)) &&
         put_flushed_line<tree>(out,
                                "' cellspacing='1' cellpadding='1' border='0'> \n<tr>\n<td>\n");
}

// Closes the innermost table, then writes "}": it stays visible just after the table.
template <bool tree> bool put_block_close(std::FILE *out, const tree_page &page) {
  if constexpr (tree) {
    brace_counts &counts = *page.counts;
    if (counts.open == 0)
      counts.stray_close = true;
    else
      --counts.open;
  }
  // The page never opens a font element; this closing tag is part of the format all the same.
  return put_flushed_line<tree>(out, "</font>") &&
         put_flushed_line<tree>(out, "</td>\n</tr>\n</table>") && put_byte('}', out) != EOF;
}

// Writes the page's header, titled with the typed name.
template <bool tree> bool put_header(std::FILE *out, const std::string &typed_name) {
  return put(out, "<html> \n<head> \n<title>Scope Analysis of ") && put_shown(out, typed_name) &&
         put_flushed_line<tree>(out, "</title>") &&
         put_flushed_line<tree>(out, "</head> \n <body>");
}

// Writes the translation of a byte that the page marks up.
template <bool tree> bool put_marked_up(std::FILE *out, int c, const tree_page &page) {
  switch (c) {
  case '{':
    return put_block_open<tree>(out, page);
  case '}':
    return put_block_close<tree>(out, page);
  case '\n':
    return put_flushed_line<tree>(out, "<br>");
  default:
    return put_shown(out, c);
  }
}

// Translates in byte by byte up to its end or a read error; false at a failed write, with no
// more of in read.
template <bool tree> bool put_body(std::FILE *in, std::FILE *out, const tree_page &page) {
  for (int c; (c = get_byte(in)) != EOF;) {
    // Most bytes are copied as they are: one look-up sends them the short way.
    if (marked_up[c] ? !put_marked_up<tree>(out, c, page) : put_byte(c, out) == EOF)
      return false;
  }
  return true;
}

// Writes the page's footer, naming the typed name, up to the last text, which is not flushed.
template <bool tree> bool put_footer(std::FILE *out, const std::string &typed_name) {
  return put_flushed_line<tree>(out, "<hr>") && put(out, "Scope Analysis of ") &&
         put_shown(out, typed_name) &&
         put_flushed_line<tree>(
             out, " produced by velkor <FONT color=#cc0000>Mer</FONT><FONT color=#00cc00>in"
                  "<FONT \ncolor=#0033ff>dol</FONT>ta</FONT><FONT color=#cc0000>vex \n</FONT>") &&
         put_flushed_line<tree>(out, "<a href = \"https://velkor.example/\">velkor.example</a>") &&
         put_flushed_line<tree>(out, "\n </body>") &&
         // No flush: the last text reaches the file when the caller closes it.
         put(out, "</html>");
}

// Writes the whole page of in to out, the tool's or a tree's as tree says.
template <bool tree>
void write_any_page(std::FILE *in, std::FILE *out, const std::string &typed_name,
                    const tree_page &page) {
  // Once a write has failed, nothing more is written and no more of in is read.
  if (put_header<tree>(out, typed_name) && put_body<tree>(in, out, page))
    put_footer<tree>(out, typed_name);
}
} // namespace

std::string_view html_entity(int c) {
  switch (c) {
  case '&':
    return "&amp;";
  case '<':
    return "&lt;";
  case '>':
    return "&gt;";
  default:
    return {};
  }
}

bool put_text(std::FILE *out, std::string_view text) {
  return put(out, text);
}

std::string page_name(const std::string &typed_name) {
  std::string::size_type dot = typed_name.find('.');
  if (dot == std::string::npos)
    return typed_name + "." + page_suffix;
  return typed_name.substr(0, dot + 1) + page_suffix;
}

void write_page(std::FILE *in, std::FILE *out, const std::string &typed_name) {
  write_any_page<false>(in, out, typed_name, tree_page{nullptr, nullptr});
}

void write_tree_page(std::FILE *in, std::FILE *out, const std::string &typed_name,
                     std::mt19937 &colours, brace_counts &counts) {
  counts = brace_counts{};
  write_any_page<true>(in, out, typed_name, tree_page{&colours, &counts});
}
