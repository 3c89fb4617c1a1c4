// A clock that stands still, for the run tests: loaded into the tool ahead of the C library
// (LD_PRELOAD), its time() reads the seconds since 1970 given in FIXED_CLOCK. Built with the
// tool's own settings, it stands in for the time() that the tool calls: where the build's time_t
// cannot hold the time, it gives -1 with EOVERFLOW, as the C library's does.
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>

// Returns FIXED_CLOCK's time, also stored in *result where result is not null; -1 if time_t
// cannot hold it.
extern "C" std::time_t time(std::time_t *result) {
  const char *fixed = std::getenv("FIXED_CLOCK");
  const long long seconds = fixed == nullptr ? 0 : std::strtoll(fixed, nullptr, 10);
  std::time_t now = static_cast<std::time_t>(-1);
  if (seconds <= std::numeric_limits<std::time_t>::max())
    now = static_cast<std::time_t>(seconds);
  else
    errno = EOVERFLOW;
  if (result != nullptr)
    *result = now;
  return now;
}
