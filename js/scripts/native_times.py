# SPDX-License-Identifier: MIT
"""Median times of the native C interface (libquorv.so.0 on LD_LIBRARY_PATH)
for scripts/wasm --bench: `native_times.py PROOF RUNS [portable]`. Prints
one JSON line: check_ms, prove_ms, lanes (whether the check ran on them)."""

import ctypes
import json
import statistics
import sys
import time

lib = ctypes.CDLL("libquorv.so.0")
path, runs = sys.argv[1], int(sys.argv[2])
if len(sys.argv) > 3 and sys.argv[3] == "portable":
    lib.quorv_use_portable_only()
proof = open(path, "rb").read()
out = ctypes.create_string_buffer(64898)
secret = (ctypes.c_uint8 * 32)()


def median_ms(fn):
    fn()
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        fn()
        times.append((time.perf_counter() - t) * 1000)
    return statistics.median(times)


def check():
    assert lib.quorv_check(proof, len(proof), None, None, 0) == 0


def prove():
    assert lib.quorv_secret_generate(secret) == 0
    assert lib.quorv_prove(out, 64898, None, secret) == 0


print(json.dumps({"check_ms": median_ms(check), "prove_ms": median_ms(prove),
                  "lanes": bool(lib.quorv_vector_lanes_in_use())}))
