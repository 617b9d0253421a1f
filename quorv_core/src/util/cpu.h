// SPDX-License-Identifier: MIT
// Which arithmetic path the batch work takes.
//
// The portable path is plain 64-bit C++ and runs everywhere. Where the
// build has the lanes (QUORV_LANES, x86-64 only) and the processor offers
// AVX-512 with IFMA (52-bit multiply-add on eight lanes), the batch work of
// verification, decoding and generation may run on vector lanes instead
// (generation's on constant-time lane code); that code is compiled with target
// attributes and reached only when `vector_lanes_enabled()` says so, never by
// compiler flags for the whole build. In the library only the batch interfaces
// (crypto/<curve>/batch) ask (scripts/check-layers checks it).
#pragma once

namespace util::cpu {

// True when the processor and the operating system support AVX-512 F, VL,
// BW, DQ and IFMA (the registers' state is saved by the OS) and the lanes are
// built (QUORV_LANES: x86-64 only); false everywhere else. Computed once.
bool has_avx512_ifma();

// True when the processor has the SHA extensions with SSSE3 and SSE4.1
// (SHA-256 in hardware; crypto/hash takes them unless the portable path is
// forced); false on every processor but x86-64. Computed once.
bool has_sha_extensions();

// True when the vector lanes are to be used: has_avx512_ifma() and the
// portable path not forced. Thread-safe; cheap (one relaxed atomic load).
bool vector_lanes_enabled();

// For tests and benchmarks: force the portable path (true) or return to the
// automatic choice (false). The programs never call it. Thread-safe.
void force_portable(bool on);
// Whether force_portable(true) is in effect.
bool portable_forced();

}  // namespace util::cpu
