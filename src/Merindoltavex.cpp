#include "console.h"
#include "files.h"
#include "page.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
constexpr int failure_status = -1;

// Writes text and a flushed line end to the console.
void say(const std::string &text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Writes the one-line failure message for name and returns the failure status.
int fail(const char *what, const std::string &name) {
  say(what + name + " Failed");
  return failure_status;
}

// Returns status, or the failure status if anything written to the console was lost.
int console_checked(int status) {
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? status : failure_status;
}

// Says that the run waits for the page named name, whose lock another run or program holds.
void say_waiting(const std::string &name) {
  say("Waiting for " + name + ", which another run or program has locked");
}

// Runs the dialogue: asks for a source, writes its page, reports and waits for a closing line.
// Returns 0 after a completed run and -1 when a file cannot be opened, read or written.
int run() {
  std::srand(static_cast<unsigned>(seconds_now()));
  say("Please enter a file name to anaylise");
  std::string name;
  if (!read_typed_name(stdin, name))
    return fail("Opening of ", name);
  std::FILE *source = open_source(name);
  if (source == nullptr)
    return fail("Opening of ", name);
  const std::string page_file = page_name(name);
  std::FILE *page = open_page(page_file, source, stdout, say_waiting);
  if (page == nullptr) {
    std::fclose(source);
    return fail("Opening of ", page_file);
  }

  write_page(source, page, name);
  // Another run may write the page from now on, even while this one waits at its pause: what
  // this one has left to write (its last text) waits for the lock again in close_page.
  unlock_page(page);
  const bool read_failed = std::ferror(source);
  if (read_failed || std::ferror(page)) {
    close_page(page, page_file, say_waiting);
    std::fclose(source);
    return read_failed ? fail("Reading of ", name) : fail("Writing of ", page_file);
  }
  say("Scope analysed");
  say("Please view " + page_file + " To see the results ");
  closing_pause(stdin);
  const bool page_closed = close_page(page, page_file, say_waiting);
  std::fclose(source);
  return page_closed ? 0 : fail("Writing of ", page_file);
}
} // namespace

// Runs the dialogue with failed writes reported instead of ending the process and typed names
// shown as typed; returns its status, or the failure status if the console could not be written.
int main() {
  fail_writes_instead_of_signals();
  show_console_text_as_typed();
  return console_checked(run());
}
