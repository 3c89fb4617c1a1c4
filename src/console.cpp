#include "console.h"

#include <cstddef>

namespace {
// The most of a refused line that is read and dropped: more than a terminal or a console takes
// as one line, so that none of a typed line is left, yet an input with no line end still ends.
constexpr std::size_t max_dropped = 1 << 16;
} // namespace

bool read_typed_name(std::FILE *in, std::string &name) {
  name.clear();
  bool names_a_file = true;
  std::size_t dropped = 0;
  // A refused line is still read to its end, so that nothing typed on it is left for the next
  // reader of the console, such as the shell.
  for (int c; dropped < max_dropped && (c = std::getc(in)) != EOF && c != '\n';) {
    if (name.size() == max_typed_name) {
      names_a_file = false;
      ++dropped;
      continue;
    }
    // The name is used as a C path, which would end at the NUL byte.
    names_a_file = names_a_file && c != '\0';
    name += static_cast<char>(c);
  }
  // A failed read may have cut the line short: what was read is not the name typed.
  return names_a_file && !std::ferror(in);
}

void closing_pause(std::FILE *in) {
  // Suppressed assignment: the number is only read past, so no value can be out of range. Its
  // outcome is not used either: a failed read ends the pause as well as a number does.
  [[maybe_unused]] const int outcome = std::fscanf(in, "%*d");
}
