# SPDX-License-Identifier: MIT
"""The native C interface as the oracle of the package's tests: the
project's Python module over the native libquorv (LD_LIBRARY_PATH, and
PYTHONPATH at the native build's python/module, whose __version__ is filled
in, set by support.js). Reads one JSON request per line on standard input
and answers one JSON line each:

  {"op": "check", "proof": HEX}
  {"op": "verify", "proof": HEX, "ed25519": HEX, "secp256k1": HEX}
  {"op": "prove"}
  {"op": "public_keys", "secret": HEX}

Answers: {"ok": true, "keys": {...}} or {"ok": false, "status": N,
"statusName": "QUORV_...", "text": "..."} (ValueError: "error": "ValueError").
"""

import json
import sys

import quorv


def keys_of(k):
    return {
        "ed25519": k.ed25519.hex(),
        "secp256k1": k.secp256k1.hex(),
        "secp256k1Uncompressed": k.secp256k1_uncompressed.hex(),
    }


def answer(req):
    op = req["op"]
    try:
        if op == "check":
            return {"ok": True, "keys": keys_of(quorv.check(bytes.fromhex(req["proof"])))}
        if op == "verify":
            quorv.verify(bytes.fromhex(req["proof"]), ed25519=bytes.fromhex(req["ed25519"]),
                         secp256k1=bytes.fromhex(req["secp256k1"]))
            return {"ok": True}
        if op == "prove":
            proof, keys = quorv.prove()
            return {"ok": True, "proof": proof.hex(), "keys": keys_of(keys)}
        if op == "public_keys":
            return {"ok": True, "keys": keys_of(quorv.public_keys(bytearray.fromhex(req["secret"])))}
        return {"ok": False, "error": f"no operation {op}"}
    except quorv.Error as e:
        return {"ok": False, "status": int(e.status), "statusName": "QUORV_" + e.status.name,
                "text": e.text}
    except ValueError as e:
        return {"ok": False, "error": "ValueError", "message": str(e)}


for line in sys.stdin:
    sys.stdout.write(json.dumps(answer(json.loads(line))) + "\n")
    sys.stdout.flush()
