// SPDX-License-Identifier: MIT
// The limb size of the portable field and scalar arithmetic of both curves,
// chosen at compile time by the target: 64-bit limbs with 128-bit products
// where pointers are 64 bits wide, 32-bit limbs with 64-bit products where
// they are 32 bits wide (i386, armhf, wasm32). The choice follows the
// pointer width, not whether the compiler offers a 128-bit type: wasm32's
// does, and emulates it in software.
//
// QUORV_LIMB32 defined to 1 on the command line forces the 32-bit limbs on
// a 64-bit target; the tests build a second copy of the arithmetic that way,
// so that both limb sizes are tested on every machine.
//
// The two forms live in different inline namespaces (QUORV_LIMB_NAMESPACE),
// so a program that links both copies has two sets of distinct symbols, never
// one definition standing in for the other.
#pragma once

#include <cstdint>

#ifndef QUORV_LIMB32
#if UINTPTR_MAX == 0xFFFFFFFFu
#define QUORV_LIMB32 1
#else
#define QUORV_LIMB32 0
#endif
#endif

#if QUORV_LIMB32
#define QUORV_LIMB_NAMESPACE limb32
#else
#define QUORV_LIMB_NAMESPACE limb64
#endif
