// A system-call filter for the run tests: makes a call fail with a chosen error, as a sandbox or a
// file system that refuses it would.
#pragma once

#include <cstddef>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

// Where a call's first argument has its low 32 bits, such as a descriptor.
constexpr std::size_t first_argument_low =
    offsetof(seccomp_data, args) + (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0);

// Makes every system call numbered call of this process whose first argument is at least
// lowest_first fail with error from now on, in the programs it starts too; false if the system
// cannot filter calls.
inline bool fail_every_call(int call, int error, unsigned lowest_first = 0) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, first_argument_low),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, lowest_first, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(error)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{sizeof filter / sizeof filter[0], filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}
