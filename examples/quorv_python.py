#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""libquorv from Python, through the module quorv.

    quorv_python.py prove PROOF_PATH
        draws a secret, makes a proof, verifies it against the secret's keys,
        writes it to PROOF_PATH and prints the line proofcheck prints for it
        (the Ed25519 key, the secp256k1 key's affine x and y, in hex);
    quorv_python.py verify PROOF_PATH ED25519_HEX SECP256K1_HEX
        verifies a proof file against the keys it must bind (the secp256k1 key
        compressed or uncompressed) and prints OK or the failure.

Exit status 0 on success, 1 when the proof is refused, 2 on a usage error or
a key that is no key."""
import sys

import quorv


def prove(path):
    secret = quorv.generate_secret()
    try:
        proof, keys = quorv.prove(secret)
    finally:
        secret[:] = bytes(len(secret))  # the secret is gone with this proof
    quorv.verify(proof, ed25519=keys.ed25519, secp256k1=keys.secp256k1)
    with open(path, "wb") as out:
        out.write(proof)
    print(keys.ed25519.hex(), keys.secp256k1_x.hex(), keys.secp256k1_y.hex())
    return 0


def verify(path, ed25519_hex, secp256k1_hex):
    with open(path, "rb") as f:
        proof = f.read()
    try:
        quorv.verify(proof, ed25519=bytes.fromhex(ed25519_hex),
                     secp256k1=bytes.fromhex(secp256k1_hex))
    except (quorv.DecodeError, quorv.InvalidProof) as e:
        print(e)  # e.g. QUORV_ERR_OTHER_KEYS: OtherKeys(Ed25519)
        return 1
    except ValueError as e:
        print(f"quorv_python.py: {e}", file=sys.stderr)
        return 2
    print("OK")
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "prove":
        return prove(argv[2])
    if len(argv) == 5 and argv[1] == "verify":
        return verify(*argv[2:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
