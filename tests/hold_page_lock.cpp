// Holds a page's lock as another program would, for the Windows run tests: locks the lock byte of
// the file named on its command line, says "locked" on standard output, and keeps the lock until
// a line, or the end, comes on its standard input.
#include "files_platform.h"

#include <cstdio>
#include <windows.h>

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
  // Shared as the tool's C runtime shares the page, so that the tool can still open it.
  const HANDLE page = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  OVERLAPPED at{};
  at.Offset = platform::lock_offset_low;
  at.OffsetHigh = platform::lock_offset_high;
  if (page == INVALID_HANDLE_VALUE ||
      !LockFileEx(page, LOCKFILE_EXCLUSIVE_LOCK, 0, platform::lock_length, 0, &at)) {
    std::printf("cannot lock %s: error %lu\n", argv[1], GetLastError());
    return failure_status;
  }
  std::puts("locked");
  std::fflush(stdout);
  std::getchar();
  UnlockFileEx(page, 0, platform::lock_length, 0, &at);
  CloseHandle(page);
  return 0;
}
