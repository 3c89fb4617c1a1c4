// What the tool does once it has released a lock, for the run tests: loaded into it ahead of the
// C library (LD_PRELOAD), its flock() is the C library's, but after a release of a lock
// - where STOP_AFTER_UNLOCK is set, the process stops itself (SIGSTOP) until it is continued,
//   so that the test can read the page, or take its lock, at that very moment;
// - where LOCK_ERROR_AFTER_UNLOCK holds an error number, every later lock fails with it.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/file.h>

namespace {
bool unlocked = false;
} // namespace

// Does what the C library's flock does, but for a lock asked after a release where locks are to
// fail then; stops the process after a release where it is to stop.
extern "C" int flock(int fd, int operation) {
  using flock_call = int (*)(int, int);
  static const auto next = reinterpret_cast<flock_call>(dlsym(RTLD_NEXT, "flock"));
  const char *lock_error = std::getenv("LOCK_ERROR_AFTER_UNLOCK");
  if (unlocked && lock_error != nullptr && (operation & LOCK_UN) == 0) {
    errno = std::atoi(lock_error);
    return -1;
  }
  const int result = next(fd, operation);
  const int error = errno;
  if ((operation & LOCK_UN) != 0) {
    unlocked = true;
    if (std::getenv("STOP_AFTER_UNLOCK") != nullptr)
      std::raise(SIGSTOP);
  }
  errno = error;
  return result;
}
