#include "page.h"

#include "colour.h"

#include <cstddef>
#include <istream>
#include <ostream>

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

// The body's writes below go straight to the page's buffer: the stream's own put, write and
// flush each set up a guard object per call, which costs more than the byte they write.

// Writes n bytes of s to out's buffer; a failed write fails out, and a failed out writes nothing.
void put(std::ostream &out, const char *s, std::streamsize n) {
  if (out.good() && out.rdbuf()->sputn(s, n) != n)
    out.setstate(std::ios::badbit);
}

// Writes the one byte c as put above does.
void put(std::ostream &out, char c) {
  if (out.good() && out.rdbuf()->sputc(c) == std::char_traits<char>::eof())
    out.setstate(std::ios::badbit);
}

// Writes a literal text as put above does.
template <std::size_t N> void put(std::ostream &out, const char (&text)[N]) {
  put(out, text, N - 1);
}

// Ends a line and flushes, as std::endl does.
void put_flushed_line_end(std::ostream &out) {
  put(out, '\n');
  if (out.good() && out.rdbuf()->pubsync() == -1)
    out.setstate(std::ios::badbit);
}

// Writes text with its markup characters escaped, so that a browser shows it exactly.
void write_escaped(std::ostream &out, const std::string &text) {
  for (char c : text) {
    if (const char *e = entity(c))
      out << e;
    else
      out.put(c);
  }
}
} // namespace

std::string page_name(const std::string &typed_name) {
  std::string::size_type dot = typed_name.find('.');
  if (dot == std::string::npos)
    return typed_name + "." + page_suffix;
  return typed_name.substr(0, dot + 1) + page_suffix;
}

void write_page(std::istream &in, std::ostream &out, const std::string &typed_name) {
  out << "<html> \n<head> \n<title>Scope Analysis of ";
  write_escaped(out, typed_name);
  out << "</title>" << std::endl;
  out << "</head> \n <body>" << std::endl;

  char c;
  while (in.get(c)) {
    switch (c) {
    case '{': {
      put(out, '{');
      char colour[colour_digits];
      for (char &digit : colour)
        digit = randhex();
      put(out, "<table bgcolor='#");
      put(out, colour, colour_digits);
      put(out, "' cellspacing='1' cellpadding='1' border='0'> \n<tr>\n<td>\n");
      put_flushed_line_end(out);
      break;
    }
    case '}':
      // The page never opens a font element; this closing tag is part of the format all the same.
      put(out, "</font>");
      put_flushed_line_end(out);
      put(out, "</td>\n</tr>\n</table>");
      put_flushed_line_end(out);
      put(out, '}');
      break;
    case '\n':
      put(out, "<br>");
      put_flushed_line_end(out);
      break;
    default:
      if (const char *e = entity(c))
        put(out, e, std::char_traits<char>::length(e));
      else
        put(out, c);
    }
  }

  out << "<hr>" << std::endl;
  out << "Scope Analysis of ";
  write_escaped(out, typed_name);
  out << " produced by velkor <FONT color=#cc0000>Mer</FONT><FONT color=#00cc00>in<FONT "
         "\ncolor=#0033ff>dol</FONT>ta</FONT><FONT color=#cc0000>vex \n</FONT>"
      << std::endl;
  out << "<a href = \"https://velkor.example/\">velkor.example</a>" << std::endl;
  out << "\n </body>" << std::endl;
  // No flush: the last text reaches the file when the caller closes it.
  out << "</html>";
}
