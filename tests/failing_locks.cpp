// A Wine server whose locks fail, for the Windows run tests: loaded into the server ahead of the C
// library (LD_PRELOAD), every fcntl that sets a read or write lock on a file below a folder named
// "lock-error-N" fails with the error number N, as on a file system that refuses locks (the
// driver's folder_whose_locks_fail). All else is the C library's, such as the lock that the
// server keeps on a file of its own.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {
// The folder's name that makes a lock fail, before its error number.
constexpr char failing_folder[] = "/lock-error-";

// Returns the error with which command, given argument, fails on fd: where it sets a read or
// write lock on a file below a folder named for an error, that error; else 0.
int error_of(int fd, int command, void *argument) {
  const bool setting = command == F_SETLK || command == F_SETLKW || command == F_OFD_SETLK ||
                       command == F_OFD_SETLKW;
  if (!setting || static_cast<struct flock *>(argument)->l_type == F_UNLCK)
    return 0;
  char path[4096];
  const ssize_t length =
      readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
  const std::string file(path, length > 0 ? length : 0);
  const auto at = file.rfind(failing_folder);
  return at == std::string::npos ? 0 : std::atoi(file.c_str() + at + sizeof failing_folder - 1);
}
} // namespace

// Does what the C library's fcntl does, but fails a lock as its folder's name says. Its one
// optional argument is an int or a pointer, read here as a pointer: both are passed in one register
// on the 64-bit systems that Wine runs these tests on.
extern "C" int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void *argument = va_arg(arguments, void *);
  va_end(arguments);
  if (const int error = error_of(fd, command, argument)) {
    errno = error;
    return -1;
  }
  using fcntl_call = int (*)(int, int, ...);
  return reinterpret_cast<fcntl_call>(dlsym(RTLD_NEXT, "fcntl"))(fd, command, argument);
}

// The same for programs built with 64-bit file offsets, which call it by this name.
extern "C" int fcntl64(int fd, int command, ...) __attribute__((alias("fcntl")));
