#include "files.h"

#include <csignal>

#ifdef _WIN32
#include <filesystem>
#include <system_error>

// Files here have no permission bits, and stat's inode number is always 0: whether two names
// lead to one file is asked of the file system instead.

std::FILE *open_source(const std::string &name) {
  // The C runtime refuses to open a folder here.
  return std::fopen(name.c_str(), "r");
}

std::FILE *open_page(const std::string &name, std::FILE *, const std::string &source_name) {
  std::error_code no_such_page;
  if (std::filesystem::equivalent(source_name, name, no_such_page))
    return nullptr;
  return std::fopen(name.c_str(), "w");
}
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr mode_t page_mode = 0664;
}

std::FILE *open_source(const std::string &name) {
  std::FILE *source = std::fopen(name.c_str(), "r");
  struct stat st;
  if (source != nullptr && (fstat(fileno(source), &st) != 0 || S_ISDIR(st.st_mode))) {
    std::fclose(source);
    return nullptr;
  }
  return source;
}

std::FILE *open_page(const std::string &name, std::FILE *source, const std::string &) {
  // Emptying waits until the page is known not to be the source, whatever name leads to it.
  int fd = open(name.c_str(), O_WRONLY | O_CREAT, page_mode);
  if (fd < 0)
    return nullptr;
  struct stat page_st, source_st;
  std::FILE *page = nullptr;
  if (fstat(fd, &page_st) == 0 && fstat(fileno(source), &source_st) == 0 &&
      (page_st.st_dev != source_st.st_dev || page_st.st_ino != source_st.st_ino) &&
      (!S_ISREG(page_st.st_mode) || ftruncate(fd, 0) == 0))
    page = fdopen(fd, "w");
  if (page == nullptr)
    close(fd);
  return page;
}
#endif

void fail_writes_instead_of_signals() {
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}
