// The file primitives that differ by platform, each defined once for POSIX systems
// (files_posix.cpp) and once for Windows (files_windows.cpp); CMake builds the one for the
// target. files.cpp makes the page's opening and closing of them. A descriptor here is the C
// runtime's.
#pragma once

#include <cstdio>
#include <string>

namespace platform {
// What asking for a file's lock gave: this run holds it now, another holds it (only where the
// ask was not to wait), the file's file system keeps no locks, or it was refused.
enum lock_outcome { lock_held, lock_busy, locks_not_kept, lock_failed };

#ifdef _WIN32
// The page's lock on Windows is one byte far past any data: locks there are mandatory, so that
// one keeps no reader (a browser) or write from the page's text, only another run's lock. It
// stays below 2^63, as file servers that map the lock to a POSIX one take no offset beyond a
// signed 64-bit one.
constexpr unsigned long lock_offset_low = 0xFFFFFFFE;
constexpr unsigned long lock_offset_high = 0x7FFFFFFF;
constexpr unsigned long lock_length = 1;
#endif

// Opens the file named name for appending, creating it with the page's mode where there is none;
// with only_new, fails with EEXIST where there is one. Returns its descriptor, or -1 with errno.
int open_appending(const std::string &name, bool only_new);

// Tells whether the open files a and b are known to be two files; false if either cannot be
// asked.
bool different_files(int a, int b);

// Tells whether fd is open on a regular file, not on a device, a pipe or a socket.
bool is_regular_file(int fd);

// Asks for the lock of the regular file open as fd, for this run alone: where wait, until it is
// had or refused; else it is busy where another holds it.
lock_outcome lock(int fd, bool wait);

// Empties the regular file open as fd; true if it is empty now.
bool truncate_to_empty(int fd);

// Returns a stream that appends to fd, or nullptr.
std::FILE *append_stream(int fd);

// Releases the lock of the file open as fd.
void release_lock(int fd);

// Closes fd.
void close_descriptor(int fd);

// Removes the file named name.
void remove_named(const std::string &name);

#ifndef _WIN32
// What the file layer reads of an open file's status.
struct file_status {
  unsigned long long device;
  unsigned long long number;
  unsigned mode;
};

// Fills status for the file open as fd through the kernel's older fstat64 call, where the system
// has it (32-bit Linux); false where it fails or is missing (files_older_calls.cpp).
bool older_status(int fd, file_status &status);

// Sets seconds to the calendar time through the kernel's older 32-bit clock call, where the
// system has it (32-bit Linux); false where it fails or is missing.
bool older_clock(long long &seconds);
#endif
} // namespace platform
