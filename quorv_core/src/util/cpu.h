// Which arithmetic path the variable-time (public-data) code takes.
//
// The portable path is plain 64-bit C++ and runs everywhere. Where the
// processor offers AVX-512 with IFMA (52-bit multiply-add on eight lanes),
// the public-data paths of verification and decoding may run on vector
// lanes instead; that code is compiled with target attributes and reached
// only when `vector_lanes_enabled()` says so, never by compiler flags for the
// whole build. In the library only the batch interfaces (crypto/<curve>/batch)
// ask (scripts/check-layers checks it). Proof generation handles secrets and
// always takes the portable path.
#pragma once

namespace util::cpu {

// True when the processor and the operating system support AVX-512 F, VL,
// BW, DQ and IFMA (the registers' state is saved by the OS). Computed once.
bool has_avx512_ifma();

// True when the vector lanes are to be used: has_avx512_ifma() and the
// portable path not forced. Thread-safe; cheap (one relaxed atomic load).
bool vector_lanes_enabled();

// For tests and benchmarks: force the portable path (true) or return to the
// automatic choice (false). The programs never call it. Thread-safe.
void force_portable(bool on);
// Whether force_portable(true) is in effect.
bool portable_forced();

}  // namespace util::cpu
