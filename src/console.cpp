#include "console.h"

bool read_typed_name(std::FILE *in, std::string &name) {
  name.clear();
  bool names_a_file = true;
  for (int c; (c = std::getc(in)) != EOF && c != '\n';) {
    if (name.size() == max_typed_name)
      return false;
    // The name is used as a C path, which would end at the NUL byte.
    names_a_file = names_a_file && c != '\0';
    name += static_cast<char>(c);
  }
  return names_a_file;
}

void closing_pause(std::FILE *in) {
  // Suppressed assignment: the number is only read past, so no value can be out of range.
  (void)std::fscanf(in, "%*d");
}
