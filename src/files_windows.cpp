// The file primitives (files_platform.h) and the platform's part of files.h on Windows.
// Files here have no permission bits, and stat's inode number is always 0: two open files are
// one when they have the same identifier on the same volume.
#include "files.h"
#include "files_platform.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <thread>
#include <windows.h>

#include <shellapi.h>

namespace {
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

// Returns where the page's lock byte lies, for LockFileEx and UnlockFileEx.
OVERLAPPED lock_position() {
  OVERLAPPED at{};
  at.Offset = platform::lock_offset_low;
  at.OffsetHigh = platform::lock_offset_high;
  return at;
}
} // namespace

namespace platform {
int open_appending(const std::string &name, bool only_new) {
  // No permission bits: a new page may be read and written.
  return _wopen(path_of(name).c_str(),
                _O_WRONLY | _O_APPEND | _O_TEXT | _O_CREAT | (only_new ? _O_EXCL : 0),
                _S_IREAD | _S_IWRITE);
}

bool different_files(int a, int b) {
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

bool is_regular_file(int fd) {
  // A file on a disk, not a device such as NUL or CON, or a pipe.
  return GetFileType(handle_of(fd)) == FILE_TYPE_DISK;
}

lock_outcome lock(int fd, bool wait) {
  OVERLAPPED at = lock_position();
  const DWORD how = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  // The handle is synchronous, so the call returns only once the lock is held or refused.
  if (LockFileEx(handle_of(fd), how, 0, lock_length, 0, &at))
    return lock_held;
  const DWORD error = GetLastError();
  if (error == ERROR_LOCK_VIOLATION)
    return lock_busy;
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ? locks_not_kept
                                                                         : lock_failed;
}

bool truncate_to_empty(int fd) {
  return _chsize(fd, 0) == 0;
}

std::FILE *append_stream(int fd) {
  // In the descriptor's text mode: each line end written becomes CR LF.
  return _fdopen(fd, "a");
}

void release_lock(int fd) {
  OVERLAPPED at = lock_position();
  UnlockFileEx(handle_of(fd), 0, lock_length, 0, &at);
}

void close_descriptor(int fd) {
  _close(fd);
}

void remove_named(const std::string &name) {
  // By the path that open_appending opened, the name read in its code page.
  _wunlink(path_of(name).c_str());
}
} // namespace platform

std::FILE *open_source(const std::string &name) {
  // Text mode would end the source at its first Ctrl-Z byte, and silently: get_byte reads its
  // line ends instead. The C runtime refuses to open a folder here.
  return _wfopen(path_of(name).c_str(), L"rb");
}

std::time_t seconds_now() {
  return std::time(nullptr);
}

void show_console_text_as_typed() {
  // Wine's C runtime turns the bytes it writes into characters by its locale, whose "C" default
  // reads 0x82 (an é typed at a code page 437 console) as an invisible control character.
  DWORD mode;
  if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode))
    std::setlocale(LC_CTYPE, ("." + std::to_string(typed_code_page())).c_str());
}

std::FILE *open_source_at(const std::filesystem::path &path, std::error_code &error) {
  // Binary, as open_source reads: get_byte reads its line ends.
  std::FILE *source = _wfopen(path.c_str(), L"rb");
  if (source == nullptr)
    error = last_error();
  return source;
}

std::FILE *create_new_page(const std::filesystem::path &path, std::error_code &error) {
  // In text mode, as open_page writes the tool's page: each line end written becomes CR LF.
  const int fd =
      _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT, _S_IREAD | _S_IWRITE);
  std::FILE *page = fd < 0 ? nullptr : _fdopen(fd, "w");
  if (page == nullptr) {
    error = last_error();
    if (fd >= 0)
      _close(fd);
  }
  return page;
}

bool rename_replacing(const std::filesystem::path &from, const std::filesystem::path &to,
                      std::error_code &error) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
    return true;
  error = std::error_code(static_cast<int>(GetLastError()), std::system_category());
  return false;
}

bool is_terminal(std::FILE *stream) {
  return _isatty(_fileno(stream)) != 0;
}

unsigned usable_cores() {
  // The cores of the process's affinity mask, fewer than the machine's where it is confined.
  DWORD_PTR mine = 0, system = 0;
  unsigned cores = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &mine, &system))
    for (; mine != 0; mine &= mine - 1)
      ++cores;
  return cores > 0 ? cores : std::max(1u, std::thread::hardware_concurrency());
}

std::vector<std::string> command_line_arguments(int argc, char **argv) {
  // argv holds the arguments in the ANSI code page, which has no bytes for most names.
  int count = 0;
  LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr)
    return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string argument(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
      WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, argument.data(), size, nullptr, nullptr);
    arguments.push_back(argument);
  }
  LocalFree(wide);
  return arguments;
}
