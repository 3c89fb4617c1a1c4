// Runs a program with statx refused (EPERM), as the default filters of older container runtimes
// refuse the calls that they do not know. Built for this machine, it can start qemu-user, which
// makes the emulated program's statx calls as this machine's.
// Usage: refuse_statx PROGRAM [ARGUMENT...]
#include "call_filter.h"

#include <cerrno>
#include <cstdio>
#include <sys/syscall.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fputs("usage: refuse_statx PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  if (!fail_every_call(__NR_statx, EPERM)) {
    std::perror("refuse_statx: seccomp");
    return 127;
  }
  execv(argv[1], argv + 1);
  std::perror("refuse_statx: exec");
  return 127;
}
