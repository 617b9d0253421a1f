// SPDX-License-Identifier: MIT
// The one always-inline marker of the curve layers. Their field and point
// formulas run in long straight sequences; inlined, independent products
// overlap, about twice the speed of a call per product.
#pragma once

#define QUORV_ALWAYS_INLINE inline __attribute__((always_inline))
// The same for a lambda (between its parameters and its body).
#define QUORV_ALWAYS_INLINE_LAMBDA __attribute__((always_inline))
