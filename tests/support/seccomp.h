// SPDX-License-Identifier: MIT
// A system call refused on demand, for the tests that need a kernel without
// a feature: a seccomp filter on the calling thread and everything it starts
// afterwards (threads, forked children, executed programs) that fails the
// chosen call with an error code when one of its arguments matches.
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

#include <cstddef>
#include <cstdint>

namespace test_support {

// The audit architecture of this build's system calls: the filter acts on
// those only (a call from another ABI, such as x86-64's 32-bit one, passes).
#if defined(__x86_64__)
inline constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline constexpr std::uint32_t kAuditArch = AUDIT_ARCH_PPC64LE;
#elif defined(__powerpc64__)
inline constexpr std::uint32_t kAuditArch = AUDIT_ARCH_PPC64;
#elif defined(__s390x__)
inline constexpr std::uint32_t kAuditArch = AUDIT_ARCH_S390X;
#elif defined(__riscv) && __riscv_xlen == 64
inline constexpr std::uint32_t kAuditArch = AUDIT_ARCH_RISCV64;
#elif defined(__i386__)
inline constexpr std::uint32_t kAuditArch = AUDIT_ARCH_I386;
#elif defined(__arm__)
inline constexpr std::uint32_t kAuditArch = AUDIT_ARCH_ARM;
#else
#error "support/seccomp.h: name this architecture's AUDIT_ARCH_* value"
#endif

// The offset in seccomp_data of the low 32 bits of argument `arg`: the
// arguments are 64-bit words in the machine's byte order.
constexpr std::uint32_t low_word_offset(unsigned arg) {
  return static_cast<std::uint32_t>(
      offsetof(seccomp_data, args) + 8 * arg +
      (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0));
}

// Fails system call `nr` with `error` whenever (argument `arg` & mask) ==
// value, on the low 32 bits of the argument. Only async-signal-safe calls:
// usable between fork and exec. False if the filter could not be installed.
inline bool refuse_syscall(int nr, unsigned arg, std::uint32_t mask,
                           std::uint32_t value, int error) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 4),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low_word_offset(arg)),
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, mask),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 1),
      BPF_STMT(BPF_RET | BPF_K,
               SECCOMP_RET_ERRNO |
                   (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{};
  program.len = static_cast<unsigned short>(sizeof filter / sizeof filter[0]);
  program.filter = filter;
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace test_support
