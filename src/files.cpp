#include "files.h"

#include <csignal>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

// Files here have no permission bits, and stat's inode number is always 0: two open files are
// one when they have the same index on the same volume.

namespace {
// Returns the Windows handle under the C runtime's descriptor fd.
HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// Tells whether the open files a and b are known to be two; false if either cannot be asked.
bool known_apart(int a, int b) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  return GetFileInformationByHandle(handle_of(a), &ia) &&
         GetFileInformationByHandle(handle_of(b), &ib) &&
         (ia.dwVolumeSerialNumber != ib.dwVolumeSerialNumber ||
          ia.nFileIndexHigh != ib.nFileIndexHigh || ia.nFileIndexLow != ib.nFileIndexLow);
}
} // namespace

std::FILE *open_source(const std::string &name) {
  // Text mode would end the source at its first Ctrl-Z byte, and silently: get_byte reads its
  // line ends instead. The C runtime refuses to open a folder here.
  return std::fopen(name.c_str(), "rb");
}

std::FILE *open_page(const std::string &name, std::FILE *source) {
  // Emptying waits until the page is known not to be the source, whatever name leads to it;
  // a page that is no disk file (a device such as NUL) is neither the source nor emptied.
  int fd = _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_TEXT, _S_IREAD | _S_IWRITE);
  if (fd < 0)
    return nullptr;
  std::FILE *page = nullptr;
  if (GetFileType(handle_of(fd)) != FILE_TYPE_DISK ||
      (known_apart(fd, _fileno(source)) && _chsize(fd, 0) == 0))
    page = _fdopen(fd, "w");
  if (page == nullptr)
    _close(fd);
  return page;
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

std::FILE *open_page(const std::string &name, std::FILE *source) {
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
