#include "page.h"

#include "colour.h"

#include <istream>
#include <ostream>
#include <string_view>

namespace {
constexpr int colour_digits = 6;
constexpr const char *page_suffix = "htm";

// Returns the entity that stands for c in the page, or nullptr when c is written as it is.
const char *entity(char c) {
  switch (c) {
  case '&':
    return "&amp;";
  case '<':
    return "&lt;";
  case '>':
    return "&gt;";
  default:
    return nullptr;
  }
}

// The page is written straight to its buffer: the stream's own put, << and endl each set up a
// guard object per call, which costs more than the byte they write.

// Writes text to out's buffer; a failed write fails out, and a failed out writes nothing more.
void put(std::ostream &out, std::string_view text) {
  if (out.good() &&
      out.rdbuf()->sputn(text.data(), text.size()) != static_cast<std::streamsize>(text.size()))
    out.setstate(std::ios::badbit);
}

// Writes the one byte c as put above does.
void put(std::ostream &out, char c) {
  if (out.good() && out.rdbuf()->sputc(c) == std::char_traits<char>::eof())
    out.setstate(std::ios::badbit);
}

// Writes c, or the entity that stands for it, so that a browser shows it exactly.
void put_shown(std::ostream &out, char c) {
  if (const char *e = entity(c))
    put(out, e);
  else
    put(out, c);
}

// Writes each byte of text as put_shown above does.
void put_shown(std::ostream &out, const std::string &text) {
  for (char c : text)
    put_shown(out, c);
}

// Writes text followed by a line end, then flushes out, as std::endl does.
void put_flushed_line(std::ostream &out, std::string_view text) {
  put(out, text);
  put(out, '\n');
  if (out.good() && out.rdbuf()->pubsync() == -1)
    out.setstate(std::ios::badbit);
}
} // namespace

std::string page_name(const std::string &typed_name) {
  std::string::size_type dot = typed_name.find('.');
  if (dot == std::string::npos)
    return typed_name + "." + page_suffix;
  return typed_name.substr(0, dot + 1) + page_suffix;
}

void write_page(std::istream &in, std::ostream &out, const std::string &typed_name) {
  put(out, "<html> \n<head> \n<title>Scope Analysis of ");
  put_shown(out, typed_name);
  put_flushed_line(out, "</title>");
  put_flushed_line(out, "</head> \n <body>");

  char c;
  while (in.get(c)) {
    switch (c) {
    case '{': {
      put(out, '{');
      char colour[colour_digits];
      for (char &digit : colour)
        digit = randhex();
      put(out, "<table bgcolor='#");
      put(out, std::string_view(colour, colour_digits));
      put_flushed_line(out, "' cellspacing='1' cellpadding='1' border='0'> \n<tr>\n<td>\n");
      break;
    }
    case '}':
      // The page never opens a font element; this closing tag is part of the format all the same.
      put_flushed_line(out, "</font>");
      put_flushed_line(out, "</td>\n</tr>\n</table>");
      put(out, '}');
      break;
    case '\n':
      put_flushed_line(out, "<br>");
      break;
    default:
      put_shown(out, c);
    }
  }

  put_flushed_line(out, "<hr>");
  put(out, "Scope Analysis of ");
  put_shown(out, typed_name);
  put_flushed_line(out,
                   " produced by velkor <FONT color=#cc0000>Mer</FONT><FONT color=#00cc00>in"
                   "<FONT \ncolor=#0033ff>dol</FONT>ta</FONT><FONT color=#cc0000>vex \n</FONT>");
  put_flushed_line(out, "<a href = \"https://velkor.example/\">velkor.example</a>");
  put_flushed_line(out, "\n </body>");
  // No flush: the last text reaches the file when the caller closes it.
  put(out, "</html>");
}
