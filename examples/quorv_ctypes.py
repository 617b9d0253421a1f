#!/usr/bin/env python3
"""libquorv from Python through ctypes: make a proof, check it, check a
damaged copy, and write the proof for proofcheck.

    python3 quorv_ctypes.py LIBQUORV_SO PROOF_PATH

Prints the line that proofcheck prints for the proof (the Ed25519 key, the
secp256k1 key's affine x and y, in hexadecimal). Exits non-zero on any
failure."""
import ctypes
import os
import sys

PROOF_SIZE = 64898
ERROR_TEXT_SIZE = 256
OK = 0
ERR_INVALID_SECRET = 3
ERR_INVALID_PROOF_OF_KNOWLEDGE = 23


class PublicKeys(ctypes.Structure):
    _fields_ = [("ed25519", ctypes.c_uint8 * 32),
                ("secp256k1", ctypes.c_uint8 * 33),
                ("secp256k1_x", ctypes.c_uint8 * 32),
                ("secp256k1_y", ctypes.c_uint8 * 32)]

    def line(self):
        return " ".join(bytes(f).hex() for f in
                        (self.ed25519, self.secp256k1_x, self.secp256k1_y))


def load(path):
    lib = ctypes.CDLL(path)
    lib.quorv_version.restype = ctypes.c_char_p
    lib.quorv_status_name.restype = ctypes.c_char_p
    lib.quorv_status_name.argtypes = [ctypes.c_int]
    lib.quorv_prove.restype = ctypes.c_int
    lib.quorv_prove.argtypes = [ctypes.c_char_p, ctypes.c_size_t,
                                ctypes.POINTER(PublicKeys), ctypes.c_char_p]
    lib.quorv_check.restype = ctypes.c_int
    lib.quorv_check.argtypes = [ctypes.c_char_p, ctypes.c_size_t,
                                ctypes.POINTER(PublicKeys), ctypes.c_char_p,
                                ctypes.c_size_t]
    lib.quorv_public_keys_from_secret.restype = ctypes.c_int
    lib.quorv_public_keys_from_secret.argtypes = [ctypes.POINTER(PublicKeys),
                                                  ctypes.c_char_p]
    return lib


def expect(holds, what):
    """A failed expectation ends the run (unlike assert, also under -O)."""
    if not holds:
        sys.exit("quorv_ctypes: failed: %s" % (what,))


def check(lib, proof):
    keys = PublicKeys()
    text = ctypes.create_string_buffer(ERROR_TEXT_SIZE)
    status = lib.quorv_check(proof, len(proof), ctypes.byref(keys), text,
                             len(text))
    return status, keys, text.value.decode()


def main():
    lib = load(sys.argv[1])
    secret = bytearray(os.urandom(32))
    secret[31] &= 0x0F  # x < 2^252
    secret = bytes(secret)

    proof = ctypes.create_string_buffer(PROOF_SIZE)
    made = PublicKeys()
    status = lib.quorv_prove(proof, len(proof), ctypes.byref(made), secret)
    expect(status == OK, lib.quorv_status_name(status))

    status, checked, text = check(lib, proof.raw)
    expect((status, text) == (OK, ""), (lib.quorv_status_name(status), text))
    derived = PublicKeys()
    expect(lib.quorv_public_keys_from_secret(ctypes.byref(derived),
                                             secret) == OK, "derive")
    expect(bytes(made) == bytes(checked) == bytes(derived), "same keys")

    # The last byte is in pok_1's s: the proof of knowledge fails.
    damaged = proof.raw[:-1] + bytes([proof.raw[-1] ^ 1])
    status, _, text = check(lib, damaged)
    expect((status, text) == (ERR_INVALID_PROOF_OF_KNOWLEDGE,
                              "InvalidProofOfKnowledge"), (status, text))
    expect(lib.quorv_prove(proof, len(proof), None,
                           bytes(31) + b"\x10") == ERR_INVALID_SECRET,
           "2^252 refused")

    with open(sys.argv[2], "wb") as out:
        out.write(proof.raw)
    print(checked.line())


if __name__ == "__main__":
    main()
