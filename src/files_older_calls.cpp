// The kernel's older calls for a file's status and the clock, asked where the C library's newer
// ones are refused (files_platform.h). Apart from files_posix.cpp: the kernel's struct stat64
// cannot stand beside the C library's struct stat.
#include "files_platform.h"

#include <cstdint>
#ifdef __linux__
#include <sys/syscall.h>
#include <unistd.h>
#ifdef __NR_fstat64
#include <asm/stat.h>
#endif
#endif

namespace platform {
bool older_status(int fd, file_status &status) {
#if defined(__linux__) && defined(__NR_fstat64)
  struct stat64 st;
  if (syscall(__NR_fstat64, fd, &st) != 0)
    return false;
  status = {st.st_dev, st.st_ino, st.st_mode};
  return true;
#else
  (void)fd;
  (void)status;
  return false;
#endif
}

bool older_clock(long long &seconds) {
  // Only systems of 32-bit time have clock_gettime64 beside the older clock_gettime.
#if defined(__linux__) && defined(__NR_clock_gettime64)
  constexpr int realtime_clock = 0; // CLOCK_REALTIME
  struct {
    std::int32_t seconds;
    std::int32_t nanoseconds;
  } now;
  if (syscall(__NR_clock_gettime, realtime_clock, &now) != 0)
    return false;
  seconds = now.seconds;
  return true;
#else
  (void)seconds;
  return false;
#endif
}
} // namespace platform
