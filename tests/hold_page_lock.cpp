// Holds a page's lock as another program would, for the run tests: takes the lock of the page
// named on its command line as the tool takes it (files_platform.h), says "locked" on standard
// output, and keeps the lock until a line, or the end, comes on its standard input.
#include "files_platform.h"

#include <cstdio>

namespace {
constexpr int usage_status = 2;
constexpr int failure_status = 1;
} // namespace

// Locks the page named by the only argument, waiting while another holds it; returns 0 once it
// has held and released it, else says why not.
int main(int argc, char **argv) {
  if (argc != 2) {
    std::puts("usage: hold_page_lock PAGE");
    return usage_status;
  }
  const int page = platform::open_appending(argv[1], false);
  if (page < 0 || platform::lock(page, true) != platform::lock_held) {
    std::printf("cannot lock %s\n", argv[1]);
    return failure_status;
  }
  std::puts("locked");
  std::fflush(stdout);
  std::getchar();
  platform::release_lock(page);
  platform::close_descriptor(page);
  return 0;
}
