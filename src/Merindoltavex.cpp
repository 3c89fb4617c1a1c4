#include "page.h"

#include <ext/stdio_filebuf.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int max_typed_name = 29;
constexpr mode_t page_mode = 0664;
constexpr int failure_status = -1;

using fd_buf = __gnu_cxx::stdio_filebuf<char>;

// Writes the one-line failure message for name and returns the failure status.
int fail(const char *what, const std::string &name) {
  std::cout << what << name << " Failed" << std::endl;
  return failure_status;
}

// Opens the source for reading and records its identity in st; returns -1 if it cannot be
// opened or is a directory.
int open_input(const std::string &name, struct stat &st) {
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return -1;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Creates or empties the page for writing; returns -1 if it cannot be opened or is the
// source itself, in which case nothing has been emptied.
int open_page(const std::string &name, const struct stat &input) {
  // Emptying waits until the page is known not to be the source, whatever name leads to it.
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, page_mode);
  if (fd < 0)
    return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || (st.st_dev == input.st_dev && st.st_ino == input.st_ino) ||
      (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}
} // namespace

// Runs the dialogue: asks for a source, writes its page, reports and waits for a closing line.
// Returns 0 after a completed run and -1 when a file cannot be opened, read or written.
int main() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  std::cout << "Please enter a file name to anaylise" << std::endl;
  char typed[max_typed_name + 1] = "";
  // A longer line leaves std::cin failed, so the closing pause returns at once.
  std::cin.getline(typed, sizeof typed);
  const std::string name(typed);

  struct stat input_stat;
  int input_fd = open_input(name, input_stat);
  if (input_fd < 0)
    return fail("Opening of ", name);
  const std::string page = page_name(name);
  int page_fd = open_page(page, input_stat);
  if (page_fd < 0) {
    close(input_fd);
    return fail("Opening of ", page);
  }

  fd_buf input_buf(input_fd, std::ios::in);
  fd_buf page_buf(page_fd, std::ios::out);
  std::istream input(&input_buf);
  std::ostream page_out(&page_buf);
  write_page(input, page_out, name);

  if (input.bad() || !page_out) {
    page_buf.close();
    input_buf.close();
    return input.bad() ? fail("Reading of ", name) : fail("Writing of ", page);
  }
  std::cout << "Scope analysed" << std::endl;
  std::cout << "Please view " << page << " To see the results " << std::endl;
  int ignored_value;
  std::cin >> ignored_value;
  bool page_closed = page_buf.close() != nullptr;
  input_buf.close();
  return page_closed ? 0 : fail("Writing of ", page);
}
