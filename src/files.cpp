#include "files.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

// The primitives that open_page below is made of, one set per platform.

#ifdef _WIN32
#include <clocale>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

// Files here have no permission bits, and stat's inode number is always 0: two open files are
// one when they have the same identifier on the same volume.

namespace {
constexpr int page_flags = _O_WRONLY | _O_APPEND | _O_TEXT;
constexpr int page_mode = _S_IREAD | _S_IWRITE;

// Returns the Windows handle under the C runtime's descriptor fd.
HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// Returns the code page that a name is typed in: the console's own where standard input is a
// console, else the ANSI one of the narrow C calls.
UINT typed_code_page() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) ? GetConsoleCP() : GetACP();
}

// Returns the path that the typed name names, its bytes read in the code page it was typed in.
// Empty, and so opening nothing, where the name has a byte that its code page does not define.
std::wstring path_of(const std::string &name) {
  const UINT code_page = typed_code_page();
  const int size = static_cast<int>(name.size());
  const int length =
      MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, name.data(), size, nullptr, 0);
  std::wstring path(length, L'\0');
  if (length > 0)
    MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, name.data(), size, path.data(), length);
  return path;
}

// Opens the page named name for appending, creating it if there is none; only a new one where
// exclusive. Returns its descriptor, or -1 with errno set.
int open_page_file(const std::string &name, bool exclusive) {
  return _wopen(path_of(name).c_str(), page_flags | _O_CREAT | (exclusive ? _O_EXCL : 0),
                page_mode);
}

// Tells whether fd is open on a file on a disk, not on a device such as NUL or a pipe.
bool is_disk_file(int fd) {
  return GetFileType(handle_of(fd)) == FILE_TYPE_DISK;
}

// Reads the volume and the identifier on it of the disk file open as fd; false if it cannot be
// asked. A volume of 0 is one that was not told: Wine tells none for the standard handles.
bool identity_of(int fd, std::uint64_t &volume, FILE_ID_128 &id) {
  FILE_ID_INFO info;
  BY_HANDLE_FILE_INFORMATION old_info;
  if (GetFileInformationByHandleEx(handle_of(fd), FileIdInfo, &info, sizeof info)) {
    volume = info.VolumeSerialNumber;
    id = info.FileId;
  } else if (GetFileInformationByHandle(handle_of(fd), &old_info)) {
    // File systems without 128-bit identifiers, such as FAT, give the 64-bit index only.
    const std::uint64_t index =
        (std::uint64_t{old_info.nFileIndexHigh} << 32) | old_info.nFileIndexLow;
    volume = old_info.dwVolumeSerialNumber;
    id = FILE_ID_128{};
    std::memcpy(id.Identifier, &index, sizeof index);
  } else {
    return false;
  }
  return true;
}

// Tells whether the open files a and b are known to be two; false if either cannot be asked.
bool known_apart(int a, int b) {
  // A device or a pipe is never one with a disk file, and has no identifier to compare.
  const DWORD type_a = GetFileType(handle_of(a)), type_b = GetFileType(handle_of(b));
  if (type_a == FILE_TYPE_CHAR || type_a == FILE_TYPE_PIPE || type_b == FILE_TYPE_CHAR ||
      type_b == FILE_TYPE_PIPE)
    return true;
  std::uint64_t volume_a, volume_b;
  FILE_ID_128 id_a, id_b;
  return identity_of(a, volume_a, id_a) && identity_of(b, volume_b, id_b) &&
         (std::memcmp(id_a.Identifier, id_b.Identifier, sizeof id_a.Identifier) != 0 ||
          (volume_a != volume_b && volume_a != 0 && volume_b != 0));
}

// Empties the disk file open as fd; true if it is empty now.
bool empty(int fd) {
  return _chsize(fd, 0) == 0;
}

// Returns a stream that appends to fd, or nullptr.
std::FILE *stream_for_append(int fd) {
  return _fdopen(fd, "a");
}

// Closes fd.
void close_descriptor(int fd) {
  _close(fd);
}

// Removes the file named name.
void remove_file(const std::string &name) {
  _wunlink(path_of(name).c_str());
}

// The page's lock is one byte far past any data: locks here are mandatory, so that one keeps no
// reader (a browser) or write from the page's text, only another run's lock. It stays below 2^63,
// as file servers that map the lock to a POSIX one take no offset beyond a signed 64-bit one.
constexpr DWORD lock_offset_low = 0xFFFFFFFE;
constexpr DWORD lock_offset_high = 0x7FFFFFFF;
constexpr DWORD lock_length = 1;

// Waits until this run alone holds the lock of the file open as fd; true once it does, or where
// its file system keeps no locks.
bool lock_file(int fd) {
  OVERLAPPED at{};
  at.Offset = lock_offset_low;
  at.OffsetHigh = lock_offset_high;
  // The handle is synchronous, so the call returns only once the lock is held or refused.
  if (LockFileEx(handle_of(fd), LOCKFILE_EXCLUSIVE_LOCK, 0, lock_length, 0, &at))
    return true;
  const DWORD error = GetLastError();
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
}

// Releases the lock of the file open as fd.
void unlock_file(int fd) {
  OVERLAPPED at{};
  at.Offset = lock_offset_low;
  at.OffsetHigh = lock_offset_high;
  UnlockFileEx(handle_of(fd), 0, lock_length, 0, &at);
}
} // namespace

std::FILE *open_source(const std::string &name) {
  // Text mode would end the source at its first Ctrl-Z byte, and silently: get_byte reads its
  // line ends instead. The C runtime refuses to open a folder here.
  return _wfopen(path_of(name).c_str(), L"rb");
}

void show_console_text_as_typed() {
  // Wine's C runtime turns the bytes it writes into characters by its locale, whose "C" default
  // reads 0x82 (an é typed at a code page 437 console) as an invisible control character.
  DWORD mode;
  if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode))
    std::setlocale(LC_CTYPE, ("." + std::to_string(typed_code_page())).c_str());
}
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int page_flags = O_WRONLY | O_APPEND;
constexpr mode_t page_mode = 0664;

// Opens the page named name for appending, creating it if there is none; only a new one where
// exclusive. Returns its descriptor, or -1 with errno set.
int open_page_file(const std::string &name, bool exclusive) {
  return open(name.c_str(), page_flags | O_CREAT | (exclusive ? O_EXCL : 0), page_mode);
}

// Tells whether fd is open on a regular file, not on a device, a pipe or a socket.
bool is_disk_file(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Tells whether the open files a and b are known to be two; false if either cannot be asked.
bool known_apart(int a, int b) {
  struct stat sa, sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 &&
         (sa.st_dev != sb.st_dev || sa.st_ino != sb.st_ino);
}

// Empties the regular file open as fd; true if it is empty now.
bool empty(int fd) {
  return ftruncate(fd, 0) == 0;
}

// Returns a stream that appends to fd, or nullptr.
std::FILE *stream_for_append(int fd) {
  return fdopen(fd, "a");
}

// Closes fd.
void close_descriptor(int fd) {
  close(fd);
}

// Removes the file named name.
void remove_file(const std::string &name) {
  unlink(name.c_str());
}

// Waits until this run alone holds the lock of the file open as fd; true once it does, or where
// its file system keeps no locks (NFS without its lock daemon, some network shares).
bool lock_file(int fd) {
  int locked;
  while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  // The operation is valid, so EINVAL too says that the file cannot be locked at all.
  // EOPNOTSUPP and ENOTSUP are one value on Linux, two on macOS.
  return locked == 0 || errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOTSUP ||
         errno == EINVAL;
}

// Releases the lock of the file open as fd.
void unlock_file(int fd) {
  flock(fd, LOCK_UN);
}
} // namespace

std::FILE *open_source(const std::string &name) {
  std::FILE *source = std::fopen(name.c_str(), "r");
  struct stat st;
  if (source != nullptr && (fstat(fileno(source), &st) != 0 || S_ISDIR(st.st_mode))) {
    std::fclose(source);
    return nullptr;
  }
  return source;
}

void show_console_text_as_typed() {
  // Bytes written to a terminal here reach it as they are.
}
#endif

namespace {
// Opens the page named name for appending, creating it if there is none; created tells whether
// this call made it.
int open_for_append(const std::string &name, bool &created) {
  int fd = open_page_file(name, true);
  created = fd >= 0;
  // The page was there already, or it is a link to a missing file, whose target is made here.
  if (fd < 0 && errno == EEXIST)
    fd = open_page_file(name, false);
  return fd;
}
} // namespace

std::FILE *open_page(const std::string &name, std::FILE *source, std::FILE *console) {
  // Emptying waits until the page is known to be neither the source nor, where the console
  // writes to a file, the console's file, whatever name leads to them, and until no other run is
  // writing it. Appending makes every write land at the file's end, so a last text written late,
  // under the lock again, lands after the whole page of a run that has written it meanwhile.
  bool created = false;
  int fd = open_for_append(name, created);
  if (fd < 0)
    return nullptr;
  std::FILE *page = nullptr;
  bool locked = false;
  if (known_apart(fd, fileno(source)) &&
      (!is_disk_file(fileno(console)) || known_apart(fd, fileno(console))) &&
      (!is_disk_file(fd) || ((locked = lock_file(fd)) && empty(fd))))
    page = stream_for_append(fd);
  if (page == nullptr) {
    // Released before closing, which on Windows may release it only some time later.
    if (locked)
      unlock_file(fd);
    close_descriptor(fd);
    // Nothing is left that was not there before the run.
    if (created)
      remove_file(name);
  }
  return page;
}

void unlock_page(std::FILE *page) {
  if (is_disk_file(fileno(page)))
    unlock_file(fileno(page));
}

bool close_page(std::FILE *page) {
  const bool locked = !is_disk_file(fileno(page)) || lock_file(fileno(page));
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
