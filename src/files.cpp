// What every platform shares of the two files: the page opened, locked, emptied and closed, made
// of the primitives in files_platform.h.
#include "files.h"
#include "files_platform.h"

#include <cerrno>
#include <csignal>
#include <system_error>

namespace {
// Opens the page named name for appending, creating it if there is none; created tells whether
// this call made it.
int create_or_open(const std::string &name, bool &created) {
  int fd = platform::open_appending(name, true);
  created = fd >= 0;
  // The page was there already, or it is a link to a missing file, whose target is made here.
  if (fd < 0 && errno == EEXIST)
    fd = platform::open_appending(name, false);
  return fd;
}

// Takes the lock of the page named name, open as fd, for this run alone, calling before_waiting
// first where another holds it; true once this run holds it, or where locks are not kept.
bool take_lock(int fd, const std::string &name, wait_notice before_waiting) {
  platform::lock_outcome outcome = platform::lock(fd, false);
  if (outcome == platform::lock_busy) {
    before_waiting(name);
    outcome = platform::lock(fd, true);
  }
  return outcome == platform::lock_held || outcome == platform::locks_not_kept;
}
} // namespace

std::FILE *open_page(const std::string &name, std::FILE *source, std::FILE *console,
                     wait_notice before_waiting) {
  // Emptying waits until the page is known to be neither the source nor, where the console
  // writes to a regular file, the console's file, whatever name leads to them, and until no other
  // run is writing it. Appending makes every write land at the file's end, so a last text written
  // late, under the lock again, lands after the whole page of a run that has written it
  // meanwhile. Devices and pipes are neither locked nor emptied.
  bool created = false;
  int fd = create_or_open(name, created);
  if (fd < 0)
    return nullptr;
  std::FILE *page = nullptr;
  bool locked = false;
  if (platform::different_files(fd, fileno(source)) &&
      (!platform::is_regular_file(fileno(console)) ||
       platform::different_files(fd, fileno(console))) &&
      (!platform::is_regular_file(fd) ||
       ((locked = take_lock(fd, name, before_waiting)) && platform::truncate_to_empty(fd))))
    page = platform::append_stream(fd);
  if (page == nullptr) {
    // Released before closing, which on Windows may release it only some time later.
    if (locked)
      platform::release_lock(fd);
    platform::close_descriptor(fd);
    // Nothing is left that was not there before the run.
    if (created)
      platform::remove_named(name);
  }
  return page;
}

void unlock_page(std::FILE *page) {
  if (platform::is_regular_file(fileno(page)))
    platform::release_lock(fileno(page));
}

bool close_page(std::FILE *page, const std::string &name, wait_notice before_waiting) {
  // The lock is waited for where open_page took it; a lock that cannot be had fails the close,
  // but the text is written all the same.
  const bool locked =
      !platform::is_regular_file(fileno(page)) || take_lock(fileno(page), name, before_waiting);
  const bool flushed = std::fflush(page) == 0;
  // Released before closing, which on Windows may release it only some time later.
  unlock_page(page);
  return std::fclose(page) == 0 && flushed && locked;
}

void fail_writes_instead_of_signals() {
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

std::error_code last_error() {
  return std::error_code(errno, std::generic_category());
}
