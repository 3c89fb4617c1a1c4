// A clock that stands still, for the run tests: the seconds since 1970 given in FIXED_CLOCK.
// Built with the tool's own settings, it is loaded into a dynamically linked tool ahead of the C
// library (LD_PRELOAD) and stands in for the time() that the tool calls: where the build's time_t
// cannot hold the time, it gives -1 with EOVERFLOW, as the C library's does.
// Built for this machine with FIXED_CLOCK_FOR_EMULATOR, it is loaded into qemu-user instead,
// which serves a tool's clock calls (static or not) through this machine's C library.
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace {
// Returns FIXED_CLOCK's seconds, 0 where it is not set.
long long fixed_seconds() {
  const char *fixed = std::getenv("FIXED_CLOCK");
  return fixed == nullptr ? 0 : std::strtoll(fixed, nullptr, 10);
}
} // namespace

// Returns FIXED_CLOCK's time, also stored in *result where result is not null; -1 if time_t
// cannot hold it.
extern "C" std::time_t time(std::time_t *result) {
  const long long seconds = fixed_seconds();
  std::time_t now = static_cast<std::time_t>(-1);
  if (seconds <= std::numeric_limits<std::time_t>::max())
    now = static_cast<std::time_t>(seconds);
  else
    errno = EOVERFLOW;
  if (result != nullptr)
    *result = now;
  return now;
}

#ifdef FIXED_CLOCK_FOR_EMULATOR
#include <dlfcn.h>

// Gives FIXED_CLOCK's time for the calendar clocks (the C library's time() reads the coarse one)
// and the real time of every other clock, which the emulator itself relies on. With
// REFUSE_COARSE_CLOCK set, the coarse clock is refused with EPERM, as a sandbox refuses the
// tool's newer clock call: its older call, which reads the other, still tells the time.
extern "C" int clock_gettime(clockid_t clock, struct timespec *now) {
  if (clock == CLOCK_REALTIME_COARSE && std::getenv("REFUSE_COARSE_CLOCK") != nullptr) {
    errno = EPERM;
    return -1;
  }
  if (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE) {
    now->tv_sec = static_cast<std::time_t>(fixed_seconds());
    now->tv_nsec = 0;
    return 0;
  }
  using clock_call = int (*)(clockid_t, struct timespec *);
  static const auto real = reinterpret_cast<clock_call>(dlsym(RTLD_NEXT, "clock_gettime"));
  return real(clock, now);
}
#endif
