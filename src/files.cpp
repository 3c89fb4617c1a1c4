#include "files.h"

#include <csignal>

#ifdef _WIN32
#include <clocale>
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

// Returns the path that the typed name names: its bytes read in the code page it was typed in,
// the console's own where standard input is a console, else the ANSI one of the narrow C calls.
// Empty, and so opening nothing, where the name has a byte that its code page does not define.
std::wstring path_of(const std::string &name) {
  DWORD mode;
  const UINT code_page =
      GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) ? GetConsoleCP() : CP_ACP;
  const int size = static_cast<int>(name.size());
  const int length =
      MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, name.data(), size, nullptr, 0);
  std::wstring path(length, L'\0');
  if (length > 0)
    MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, name.data(), size, path.data(), length);
  return path;
}

// Has the C runtime write console text in the console's own code page, so that a typed name is
// shown as it was typed; returns whether it does. Wine's runtime turns the bytes into characters
// by its locale, whose "C" default reads 0x82 (é at a 437 console) as an invisible control.
bool show_console_text_as_typed() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) &&
         std::setlocale(LC_CTYPE, ("." + std::to_string(GetConsoleOutputCP())).c_str()) != nullptr;
}
// Done before main, which writes the first console text.
const bool console_text_as_typed = show_console_text_as_typed();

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
  return _wfopen(path_of(name).c_str(), L"rb");
}

std::FILE *open_page(const std::string &name, std::FILE *source) {
  // Emptying waits until the page is known not to be the source, whatever name leads to it;
  // a page that is no disk file (a device such as NUL) is neither the source nor emptied.
  int fd = _wopen(path_of(name).c_str(), _O_WRONLY | _O_CREAT | _O_TEXT, _S_IREAD | _S_IWRITE);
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
