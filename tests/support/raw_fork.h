// SPDX-License-Identifier: MIT
// fork(2) by the bare system call: the child is made by the kernel alone, so
// no pthread_atfork handler runs and the C library learns nothing of it (the
// tests of what survives a fork that nothing in user space saw). arm64 and
// other newer architectures have no fork system call; there it is clone with
// SIGCHLD and no other flag, which is what the kernel's fork does.
#pragma once

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace test_support {

// The name of the call raw_fork() makes, for the tests' traces.
#if defined(SYS_fork)
inline constexpr const char* kRawForkName = "SYS_fork";
#else
inline constexpr const char* kRawForkName = "SYS_clone";
#endif

// 0 in the child, the child's id in the parent, -1 on failure.
inline pid_t raw_fork() {
#if defined(SYS_fork)
  return static_cast<pid_t>(::syscall(SYS_fork));
#elif defined(__s390__)
  // s390's clone takes the stack first, then the flags.
  return static_cast<pid_t>(::syscall(SYS_clone, 0, SIGCHLD));
#else
  return static_cast<pid_t>(::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0));
#endif
}

}  // namespace test_support
