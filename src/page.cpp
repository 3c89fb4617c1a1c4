#include "page.h"

#include "colour.h"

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
      out << '{';
      char colour[colour_digits];
      for (char &digit : colour)
        digit = randhex();
      out << "<table bgcolor='#";
      out.write(colour, colour_digits);
      out << "' cellspacing='1' cellpadding='1' border='0'> \n<tr>\n<td>\n" << std::endl;
      break;
    }
    case '}':
      // The page never opens a font element; this closing tag is part of the format all the same.
      out << "</font>" << std::endl;
      out << "</td>\n</tr>\n</table>" << std::endl;
      out << '}';
      break;
    case '\n':
      out << "<br>" << std::endl;
      break;
    default:
      if (const char *e = entity(c))
        out << e;
      else
        out.put(c);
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
