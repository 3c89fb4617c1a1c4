// The file primitives that differ by platform, each defined once for POSIX systems
// (files_posix.cpp) and once for Windows (files_windows.cpp); CMake builds the one for the
// target. files.cpp makes the page's opening and closing of them. A descriptor here is the C
// runtime's.
#pragma once

#include <cstdio>
#include <string>

namespace platform {
// Opens the file named name for appending, creating it with the page's mode where there is none;
// with only_new, fails with EEXIST where there is one. Returns its descriptor, or -1 with errno.
int open_appending(const std::string &name, bool only_new);

// Tells whether the open files a and b are known to be two files; false if either cannot be
// asked.
bool different_files(int a, int b);

// Tells whether fd is open on a regular file, not on a device, a pipe or a socket.
bool is_regular_file(int fd);

// Waits until this run alone holds the lock of the regular file open as fd; true once it does,
// and true where its file system keeps no locks.
bool wait_for_lock(int fd);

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
} // namespace platform
