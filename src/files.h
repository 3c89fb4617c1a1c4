// The two files of a run: the source read, the page written and locked against other runs.
#pragma once

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// One byte from in or to out through the stream's buffer, without the per-call lock that
// getc and putc take: each stream is only ever used by the one thread of the run.
#ifdef _WIN32
// The source is read in binary mode, so its CR LF pairs become one line end here, as the C
// runtime's text mode would make them.
inline int get_byte(std::FILE *in) {
  int c = _getc_nolock(in);
  if (c == '\r') {
    int next = _getc_nolock(in);
    if (next == '\n')
      return next;
    if (next != EOF)
      std::ungetc(next, in);
  }
  return c;
}
inline int put_byte(int c, std::FILE *out) {
  return _putc_nolock(c, out);
}
#else
inline int get_byte(std::FILE *in) {
  return getc_unlocked(in);
}
inline int put_byte(int c, std::FILE *out) {
  return putc_unlocked(c, out);
}
#endif

// Opens the source named name for reading, its line ends read as text; nullptr if it cannot be
// opened or is a folder.
std::FILE *open_source(const std::string &name);

// What a run does before it waits for a page's lock that another holds, told the page's name:
// the file layer writes nothing to the console itself.
using wait_notice = void (*)(const std::string &name);

// Creates or empties the page named name (mode 0664 where files have permission bits) and
// returns it open for appending, locked against other runs until unlock_page; where another holds
// the lock, calls before_waiting once and then waits for it. nullptr, with nothing emptied or left
// behind, if it cannot be, or if it is the source's or the console's file.
std::FILE *open_page(const std::string &name, std::FILE *source, std::FILE *console,
                     wait_notice before_waiting);

// Releases the lock that open_page took; nothing is written to page again before close_page.
void unlock_page(std::FILE *page);

// Takes the lock of the page named name again (calling before_waiting first where another holds
// it), writes what is left in page's buffer at the file's end, releases the lock and closes the
// file. Returns false if the lock could not be had, or writing or closing failed.
bool close_page(std::FILE *page, const std::string &name, wait_notice before_waiting);

// Returns the calendar time in seconds, as time() does, also where a sandbox refuses the clock's
// newer call.
std::time_t seconds_now();

// Has a console show a typed name as it was typed, where the platform has code pages.
void show_console_text_as_typed();

// Makes a write into a closed pipe or past the file-size limit fail like any other failed write
// instead of ending the process, where the platform has those signals.
void fail_writes_instead_of_signals();

// For a tree's pages (merindoltavex-tree): paths in the platform's own form, wide on Windows, so
// that any name opens whatever code page it is in.

// Opens the source at path for reading as open_source does; nullptr, with error set, if it cannot.
std::FILE *open_source_at(const std::filesystem::path &path, std::error_code &error);

// Creates the file at path, where there is none yet, for writing a page as open_page writes it
// (text mode, mode 0664 where files have permission bits); nullptr, with error set, if it cannot.
std::FILE *create_new_page(const std::filesystem::path &path, std::error_code &error);

// Renames from to to, replacing a file at to in one step; false, with error set, if it cannot.
bool rename_replacing(const std::filesystem::path &from, const std::filesystem::path &to,
                      std::error_code &error);

// Tells whether stream is a terminal (a console on Windows).
bool is_terminal(std::FILE *stream);

// Returns the number of cores that this process may run on (its CPU affinity, where the platform
// has one), at least 1.
unsigned usable_cores();

// Returns the error of the last failed C library call, from errno.
std::error_code last_error();

// Returns the program's arguments in UTF-8 on Windows, read from its wide command line; as they
// are elsewhere.
std::vector<std::string> command_line_arguments(int argc, char **argv);
