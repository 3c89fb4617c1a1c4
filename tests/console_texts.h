/* The console's fixed texts, written once for everything that checks what a run says: the run
   tests include this header, and the scripts and CMake files read it (tests/page_texts.sh,
   tests/install_check.cmake). The tool writes the same texts on its own (src/Merindoltavex.cpp),
   so that the tests fail until both agree.

   Each text is one string literal on one line, the form that the scripts read, without its line
   end: each is a line of its own, "\n" on POSIX systems and "\r\n" on Windows. */
#ifndef CONSOLE_TEXTS_H
#define CONSOLE_TEXTS_H

/* clang-format off */
/* The prompt, the first line of every run. */
#define CONSOLE_PROMPT "Please enter a file name to anaylise"
/* The report once the page is written: CONSOLE_ANALYSED, then CONSOLE_VIEW, the page's name and
   CONSOLE_VIEW_END on a line of their own, before the closing pause. */
#define CONSOLE_ANALYSED "Scope analysed"
#define CONSOLE_VIEW "Please view "
#define CONSOLE_VIEW_END " To see the results "
/* The waiting line, before a run waits for its page's lock: CONSOLE_WAITING, the page's name,
   CONSOLE_WAITING_END. */
#define CONSOLE_WAITING "Waiting for "
#define CONSOLE_WAITING_END ", which another run or program has locked"
/* A failure: CONSOLE_OPENING, CONSOLE_READING or CONSOLE_WRITING, the file's name, CONSOLE_FAILED. */
#define CONSOLE_OPENING "Opening of "
#define CONSOLE_READING "Reading of "
#define CONSOLE_WRITING "Writing of "
#define CONSOLE_FAILED " Failed"
/* clang-format on */

#endif
