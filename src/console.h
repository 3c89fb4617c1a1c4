// What the run reads at the console, from any stream, so that its rules can be tested apart
// from a console.
#pragma once

#include <cstdio>
#include <string>

// The longest typed name taken as a path.
constexpr std::string::size_type max_typed_name = 29;

// Reads one line from in, without its line end, into name (empty at the end of in). Returns
// false if the line cannot name a file: longer than max_typed_name (name then holds its first
// max_typed_name bytes; the rest of the line, up to 64 KiB of it, is read and dropped), holding
// a NUL, or cut short by a failed read.
bool read_typed_name(std::FILE *in, std::string &name);

// The closing pause: skips white space, line ends included, then reads one integer, whose
// value is not used. Text that is not a number ends it as well, unread; so does the end of in.
void closing_pause(std::FILE *in);
