// A Wine server whose locks fail, for the Windows run tests: loaded into the server ahead of the C
// library (LD_PRELOAD), every fcntl that sets a read or write lock on a file below the folder
// LOCKS_FAIL_IN fails with the error number in LOCK_ERROR, as on a file system that refuses
// locks. All else is the C library's, such as the lock that the server keeps on a file of its own.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {
// Tells whether command, given argument, sets a read or write lock on fd, a file below
// LOCKS_FAIL_IN.
bool fails(int fd, int command, void *argument) {
  const bool setting = command == F_SETLK || command == F_SETLKW || command == F_OFD_SETLK ||
                       command == F_OFD_SETLKW;
  if (!setting || static_cast<struct flock *>(argument)->l_type == F_UNLCK)
    return false;
  const char *folder = std::getenv("LOCKS_FAIL_IN");
  char path[4096];
  const ssize_t length =
      readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
  return folder != nullptr && length > 0 &&
         std::string(path, length).rfind(std::string(folder) + "/", 0) == 0;
}
} // namespace

// Does what the C library's fcntl does, but fails a lock as LOCK_ERROR says. Its one optional
// argument is an int or a pointer, read here as a pointer: both are passed in one register on the
// 64-bit systems that Wine runs these tests on.
extern "C" int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void *argument = va_arg(arguments, void *);
  va_end(arguments);
  if (fails(fd, command, argument)) {
    errno = std::atoi(std::getenv("LOCK_ERROR"));
    return -1;
  }
  using fcntl_call = int (*)(int, int, ...);
  return reinterpret_cast<fcntl_call>(dlsym(RTLD_NEXT, "fcntl"))(fd, command, argument);
}

// The same for programs built with 64-bit file offsets, which call it by this name.
extern "C" int fcntl64(int fd, int command, ...) __attribute__((alias("fcntl")));
