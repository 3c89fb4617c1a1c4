// The two files of a run, and everything about them that differs by platform.
#pragma once

#include <cstdio>
#include <string>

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

// Opens the source named name for reading, its line ends read as text; returns nullptr if it
// cannot be opened or is a folder.
std::FILE *open_source(const std::string &name);

// Creates or empties the page named name for appending in text mode, a new one with mode 0664
// under the file-creation mask where files have permission bits, and returns it locked: first
// waiting while another run holds the page's lock, then holding it until unlock_page. Returns
// nullptr if it cannot be opened, locked or emptied, or if it is the file open as source or,
// where the console writes to a file on a disk, the console's file, under whatever name; then
// nothing has been emptied, and a page that this call created is removed again.
// The lock is taken on disk files only, where their file system keeps locks, and holds up only
// other runs (advisory; on Windows a lock on a byte far past the page's text).
std::FILE *open_page(const std::string &name, std::FILE *source, std::FILE *console);

// Releases the lock of page, which open_page took, so that another run may write the page; this
// one must not write to the file again before close_page.
void unlock_page(std::FILE *page);

// Waits for the lock of page, released by unlock_page, then writes what is left in page's
// buffer at the file's end and closes it, releasing the lock. Returns false if the lock could
// not be had where locks are kept (the text is written all the same) or if writing failed.
bool close_page(std::FILE *page);

// Has a console show the text written to it in the code page that the name is typed in, so that
// a typed name is shown as typed, where the platform has code pages.
void show_console_text_as_typed();

// Makes a write into a closed pipe or past the file-size limit fail like any other failed write
// instead of ending the process, where the platform has those signals.
void fail_writes_instead_of_signals();
