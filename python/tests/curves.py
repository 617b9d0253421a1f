# SPDX-License-Identifier: MIT
"""Ed25519 and secp256k1 public keys by the textbook formulas (affine
coordinates, double and add), slow and independent of the library: the
tests' oracle for the keys of a secret."""

P = 2**255 - 19
D = -121665 * pow(121666, -1, P) % P
Q = 2**256 - 2**32 - 977
G = (0x79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798,
     0x483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8)


def _ed_add(a, b):
    (x1, y1), (x2, y2) = a, b
    t = D * x1 * x2 * y1 * y2 % P
    return ((x1 * y2 + x2 * y1) * pow(1 + t, -1, P) % P,
            (y1 * y2 + x1 * x2) * pow(1 - t, -1, P) % P)


def _ed_base():
    y = 4 * pow(5, -1, P) % P
    xx = (y * y - 1) * pow(D * y * y + 1, -1, P) % P
    x = pow(xx, (P + 3) // 8, P)
    if (x * x - xx) % P:
        x = x * pow(2, (P - 1) // 4, P) % P
    return (P - x if x & 1 else x, y)


def ed25519_key(k: int) -> bytes:
    """k*B, compressed (RFC 8032)."""
    r, q = (0, 1), _ed_base()
    while k:
        if k & 1:
            r = _ed_add(r, q)
        q, k = _ed_add(q, q), k >> 1
    return (r[1] | (r[0] & 1) << 255).to_bytes(32, "little")


def _k_add(a, b):
    if a is None:
        return b
    if b is None:
        return a
    if a[0] == b[0] and (a[1] + b[1]) % Q == 0:
        return None
    if a == b:
        m = 3 * a[0] * a[0] * pow(2 * a[1], -1, Q)
    else:
        m = (b[1] - a[1]) * pow(b[0] - a[0], -1, Q)
    x = (m * m - a[0] - b[0]) % Q
    return (x, (m * (a[0] - x) - a[1]) % Q)


def secp256k1_key(k: int) -> bytes:
    """k*G, uncompressed (0x04, x, y)."""
    r, q = None, G
    while k:
        if k & 1:
            r = _k_add(r, q)
        q, k = _k_add(q, q), k >> 1
    return b"\x04" + r[0].to_bytes(32, "big") + r[1].to_bytes(32, "big")
