// SPDX-License-Identifier: MIT
// 128-bit integers for the limb arithmetic of both curves (a GCC and clang
// extension; __extension__ keeps -Wpedantic quiet).
#pragma once

namespace util {

__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 i128;

}  // namespace util
