# SPDX-License-Identifier: MIT
"""The Python module quorv against the installed library: proofs, keys and
their forms, the accepted kinds of input and their checks, the exceptions
with their statuses and texts, the secret's handling, and proofs made in
forked worker processes. scripts/test-install runs it on the installed
tree (PYTHONPATH and LD_LIBRARY_PATH naming the prefix, QUORV_TEST_PREFIX
the prefix itself); without QUORV_TEST_PREFIX the module and the library
must come from one prefix, the one the module lies in (/usr for the
system's packages)."""

import array
import ctypes
import dataclasses
import multiprocessing
import os
import pickle

import pytest

import quorv
import curves

# The ring signatures of a proof of 252 bits: 252 records of 192 bytes from
# this offset, the responses at 64, 96, 128 and 160 in each.
RINGS = 16386
RESPONSES = (64, 96, 128, 160)


def secret_of(x: int) -> bytes:
    return x.to_bytes(32, "little")


def test_the_installed_module_and_library_are_used():
    # The module lies in PREFIX/lib/python.../quorv/__init__.py.
    module = os.path.realpath(quorv.__file__)
    prefix = os.environ.get("QUORV_TEST_PREFIX")
    if prefix is None:
        assert "/lib/" in module, module
        prefix = module[:module.index("/lib/")]
    prefix = os.path.realpath(prefix)
    assert module.startswith(prefix + "/"), (module, prefix)
    with open("/proc/self/maps") as maps:
        loaded = {line.split()[-1] for line in maps if "libquorv" in line}
    assert loaded and all(os.path.realpath(path).startswith(prefix + "/")
                          for path in loaded), loaded
    assert os.path.isfile(os.path.join(os.path.dirname(quorv.__file__),
                                       "py.typed"))


@pytest.fixture(scope="module")
def made():
    """One proof and its secret (generation is the slow step)."""
    secret = quorv.generate_secret()
    proof, keys = quorv.prove(secret)
    return bytes(secret), proof, keys


def test_prove_check_verify(made):
    secret, proof, keys = made
    assert len(proof) == quorv.PROOF_SIZE == 64898
    assert quorv.check(proof) == keys
    assert quorv.public_keys(secret) == keys
    quorv.verify(proof, ed25519=keys.ed25519, secp256k1=keys.secp256k1)
    quorv.verify(proof, ed25519=keys.ed25519,
                 secp256k1=keys.secp256k1_uncompressed)
    # A second proof of the same secret differs and checks the same.
    again, again_keys = quorv.prove(secret)
    assert again != proof and again_keys == keys
    assert quorv.check(again) == keys
    assert quorv.__version__ == quorv.library_version()


@pytest.mark.parametrize("x", [1, 2, 0x0123456789abcdef, 2**251 + 12345,
                               2**252 - 1], ids=hex)
def test_keys_agree_with_textbook_arithmetic(x):
    keys = quorv.public_keys(secret_of(x))
    uncompressed = curves.secp256k1_key(x)
    assert keys.ed25519 == curves.ed25519_key(x)
    assert keys.secp256k1_uncompressed == uncompressed
    assert keys.secp256k1 == (bytes([2 + (uncompressed[-1] & 1)])
                              + uncompressed[1:33])
    assert keys.secp256k1_x == uncompressed[1:33]
    assert keys.secp256k1_y == uncompressed[33:]


def test_public_keys_is_a_frozen_checked_record(made):
    _, _, keys = made
    with pytest.raises(dataclasses.FrozenInstanceError):
        keys.ed25519 = bytes(32)
    assert hash(keys) == hash(dataclasses.replace(keys))
    with pytest.raises(ValueError):
        dataclasses.replace(keys, secp256k1=keys.secp256k1_uncompressed)
    assert keys.ed25519.hex() in repr(keys)


BYTES_LIKE = [
    ("bytes", bytes),
    ("bytearray", bytearray),
    ("memoryview", memoryview),
    ("memoryview of a bytearray", lambda b: memoryview(bytearray(b))),
    ("array", lambda b: array.array("B", b)),
    ("ctypes array", lambda b: (ctypes.c_uint8 * len(b)).from_buffer_copy(b)),
    ("slice of a larger buffer",
     lambda b: memoryview(b"\xff" + b + b"\xff")[1:-1]),
]


@pytest.mark.parametrize("name,wrap", BYTES_LIKE, ids=[n for n, _ in
                                                      BYTES_LIKE])
def test_every_bytes_like_input(made, name, wrap):
    secret, proof, keys = made
    assert quorv.public_keys(wrap(secret)) == keys
    assert quorv.check(wrap(proof)) == keys
    quorv.verify(wrap(proof), ed25519=wrap(keys.ed25519),
                 secp256k1=wrap(keys.secp256k1_uncompressed))


@pytest.mark.parametrize("size", [0, 2, 31, 33, 64])
def test_secret_of_wrong_length_is_refused_before_the_library(size):
    # A 2-byte secret would make the library read 30 bytes past it.
    for call in (quorv.prove, quorv.public_keys):
        with pytest.raises(ValueError, match=f"32 bytes, not {size}"):
            call(bytearray(size))


@pytest.mark.parametrize("x", [0, 2**252, 2**256 - 1], ids=hex)
def test_secret_out_of_range(x):
    for call in (quorv.prove, quorv.public_keys):
        with pytest.raises(ValueError, match="2\\*\\*252"):
            call(secret_of(x))


def test_arguments_of_the_wrong_kind(made):
    _, proof, keys = made
    with pytest.raises(ValueError, match="contiguous"):
        quorv.prove(memoryview(bytearray(64))[::2])
    for bad in ("a" * 32, 5, None):
        with pytest.raises(TypeError):
            quorv.check(bad)
    with pytest.raises(TypeError):
        quorv.public_keys("a" * 32)
    with pytest.raises(TypeError):
        quorv.verify(proof, keys.ed25519, keys.secp256k1)  # keywords only


@pytest.mark.parametrize("ed25519_size,secp256k1_size",
                         [(31, 33), (33, 33), (32, 32), (32, 34), (32, 64),
                          (32, 66), (32, 0)])
def test_keys_of_wrong_length(made, ed25519_size, secp256k1_size):
    _, proof, keys = made
    ed = (keys.ed25519 * 2)[:ed25519_size]
    secp = (keys.secp256k1_uncompressed * 2)[:secp256k1_size]
    with pytest.raises(ValueError, match="bytes, not"):
        quorv.verify(proof, ed25519=ed, secp256k1=secp)


def test_keys_that_are_no_keys(made):
    _, proof, keys = made
    no_ed = b"\x02" + bytes(31)  # y = 2: no x
    no_secp = b"\x03" + bytes(32)  # x = 0: not on the curve
    hybrid = b"\x06" + keys.secp256k1_uncompressed[1:]
    for ed, secp in ((no_ed, keys.secp256k1), (keys.ed25519, no_secp),
                     (keys.ed25519, hybrid)):
        # Refused as an argument, even with a proof that is not one.
        for p in (proof, b""):
            with pytest.raises(ValueError, match="not a valid encoding"):
                quorv.verify(p, ed25519=ed, secp256k1=secp)


def test_failures_raise_with_status_and_text(made):
    _, proof, keys = made
    other = quorv.public_keys(secret_of(7))
    eof = ('Io(Error { kind: UnexpectedEof, message: "failed to fill whole '
           'buffer" })')
    cases = [
        (lambda: quorv.check(b""), quorv.DecodeError,
         quorv.Status.ERR_DECODE_TRUNCATED, eof),
        (lambda: quorv.check(proof[:-1]), quorv.DecodeError,
         quorv.Status.ERR_DECODE_TRUNCATED, eof),
        (lambda: quorv.check(proof + b"\x00"), quorv.DecodeError,
         quorv.Status.ERR_DECODE_TRAILING,
         'ParseFailed("data not consumed entirely when explicitly '
         'deserializing")'),
        (lambda: quorv.check(proof[:-1] + bytes([proof[-1] ^ 1])),
         quorv.InvalidProof, quorv.Status.ERR_INVALID_PROOF_OF_KNOWLEDGE,
         "InvalidProofOfKnowledge"),
        (lambda: quorv.verify(proof, ed25519=other.ed25519,
                              secp256k1=keys.secp256k1),
         quorv.InvalidProof, quorv.Status.ERR_OTHER_KEYS,
         "OtherKeys(Ed25519)"),
        (lambda: quorv.verify(proof, ed25519=other.ed25519,
                              secp256k1=other.secp256k1_uncompressed),
         quorv.InvalidProof, quorv.Status.ERR_OTHER_KEYS,
         "OtherKeys(Ed25519, Secp256k1)"),
    ]
    for call, kind, status, text in cases:
        with pytest.raises(kind) as caught:
            call()
        error = caught.value
        assert isinstance(error, quorv.Error)
        assert (error.status, error.text) == (status, text)
        assert str(error) == f"QUORV_{status.name}: {text}"
        # Across processes (multiprocessing pickles exceptions).
        again = pickle.loads(pickle.dumps(error))
        assert (type(again), again.status, again.text) == (kind, status, text)
    assert not issubclass(quorv.DecodeError, quorv.InvalidProof)
    assert not issubclass(quorv.InvalidProof, quorv.DecodeError)


@pytest.mark.parametrize("status,kind", [
    (quorv.Status.ERR_NO_MEMORY, MemoryError),
    (quorv.Status.ERR_INVALID_SECRET, ValueError),
    (quorv.Status.ERR_INVALID_KEY, ValueError),
    (quorv.Status.ERR_DECODE_INVALID, quorv.DecodeError),
    (quorv.Status.ERR_SECP256K1_KEY_AT_INFINITY, quorv.InvalidProof),
    (quorv.Status.ERR_INVALID_PEDERSEN_COMMITMENT, quorv.InvalidProof),
    (quorv.Status.ERR_INVALID_RING_SIGNATURE, quorv.InvalidProof),
    (99, RuntimeError),
])
def test_each_status_raises_its_exception(status, kind):
    # The statuses that no input of the tests above reaches (a failed
    # allocation above all).
    with pytest.raises(kind):
        quorv._raise_for(status)


def test_generated_secrets():
    draws = [quorv.generate_secret() for _ in range(500)]
    assert all(type(s) is bytearray and len(s) == quorv.SECRET_SIZE
               for s in draws)
    assert len({bytes(s) for s in draws}) == len(draws)
    assert all(0 < int.from_bytes(s, "little") < 2**252 for s in draws)
    # Every bit below 2^252 is drawn at least once.
    union = 0
    for s in draws:
        union |= int.from_bytes(s, "little")
    assert union == 2**252 - 1


def test_secret_is_copied_once_and_the_copy_wiped(made):
    secret, _, keys = made
    mine = bytearray(secret)
    held = quorv._Secret(mine)
    with held as pointer:
        assert bytes(held.buffer) == secret
        assert ctypes.string_at(pointer, 32) == secret
    assert held.buffer == bytearray(32)
    # Wiped when the call inside fails too.
    held = quorv._Secret(mine)
    with pytest.raises(KeyboardInterrupt):
        with held:
            raise KeyboardInterrupt
    assert held.buffer == bytearray(32)
    # The caller's own bytearray is untouched and not held: still the secret,
    # and free to grow.
    assert mine == bytearray(secret)
    assert quorv.public_keys(mine) == keys
    mine.extend(b"more")


def _prove_in_worker(secret: bytes) -> bytes:
    proof, _ = quorv.prove(secret)
    return proof


def test_forked_workers_share_no_ring_response(made):
    secret, proof, keys = made
    quorv.prove(secret)  # this process's generator is in use before the fork
    with multiprocessing.get_context("fork").Pool(4) as pool:
        proofs = pool.map(_prove_in_worker, [secret] * 8, chunksize=1)
    proofs.append(proof)
    seen = {}
    repeats = []
    for i, p in enumerate(proofs):
        assert quorv.check(p) == keys
        for ring in range(252):
            for offset in RESPONSES:
                start = RINGS + 192 * ring + offset
                where = seen.setdefault(p[start:start + 32], (i, ring))
                if where != (i, ring):
                    repeats.append(f"proof {i} ring {ring} repeats proof "
                                   f"{where[0]} ring {where[1]}")
    assert not repeats, f"{len(repeats)} responses repeat: {repeats[:3]}"


def _places_holding(pid: int, masked: bytes, pad: bytes, first: int) -> list:
    """The addresses in the memory of process pid that hold bytes first..31
    of the secret masked XOR pad. The run is never held unmasked here: four
    bytes of it are the search key, and each place they are found is
    compared masked."""
    n = 32 - first
    key = bytes(masked[i] ^ pad[i] for i in range(first, first + 4))
    tail_masked, tail_pad = masked[first:], pad[first:]
    found = []
    with open(f"/proc/{pid}/maps") as maps:
        regions = [line.split() for line in maps]
    with open(f"/proc/{pid}/mem", "rb", buffering=0) as mem:
        for fields in regions:
            if "r" not in fields[1] or fields[-1] in ("[vvar]", "[vsyscall]"):
                continue
            start, end = (int(a, 16) for a in fields[0].split("-"))
            for at in range(start, end, 1 << 20):
                try:
                    mem.seek(at)
                    data = mem.read(min(end - at, (1 << 20) + n))
                except OSError:
                    break
                i = data.find(key)
                while i >= 0:
                    run = data[i:i + n]
                    if len(run) == n and all(
                            r ^ p == m
                            for r, p, m in zip(run, tail_pad, tail_masked)):
                        found.append(hex(at + i))
                    i = data.find(key, i + 1)
    return found


def test_no_copy_of_the_secret_is_left_in_the_process():
    # A child calls public_keys with x = masked XOR pad, put together byte by
    # byte in its own buffer; this process, which never holds x, reads the
    # child's memory twice: while the library is being called (the child
    # waits inside the call), when only the caller's buffer and the module's
    # own may hold x, and after the call and the caller's wipe, when nothing
    # may.
    pad = os.urandom(32)
    masked = bytearray(os.urandom(32))
    masked[31] = pad[31] ^ (masked[31] & 0x0F)  # x < 2**252
    to_parent_r, to_parent_w = os.pipe()
    to_child_r, to_child_w = os.pipe()
    pid = os.fork()
    if pid == 0:
        status = 1
        try:
            os.close(to_parent_r)
            os.close(to_child_w)
            mine = bytearray(32)
            for i in range(32):
                mine[i] = masked[i] ^ pad[i]
            mine_at = ctypes.addressof((ctypes.c_uint8 * 32).from_buffer(mine))
            library = quorv._lib

            class Pausing:
                def __getattr__(self, name):
                    return getattr(library, name)

                def quorv_public_keys_from_secret(self, keys, x):
                    # Nothing allocated before the pause (an allocation
                    # could take a freed block that holds x).
                    os.write(to_parent_w, b"p")
                    os.read(to_child_r, 1)
                    os.write(to_parent_w, (ctypes.addressof(x)).to_bytes(
                        8, "little") + mine_at.to_bytes(8, "little"))
                    return library.quorv_public_keys_from_secret(keys, x)

            quorv._lib = Pausing()
            quorv.public_keys(mine)
            quorv._lib = library
            ctypes.memset(mine_at, 0, 32)
            os.write(to_parent_w, b"done")
            os.read(to_child_r, 1)
            status = 0
        finally:
            os._exit(status)
    os.close(to_parent_w)
    os.close(to_child_r)
    try:
        assert os.read(to_parent_r, 1) == b"p"
        # A freed block keeps all but its first bytes (the allocator's
        # link): look for bytes 8 to 31, and allow them at x's own two
        # places (+ 8), which the child names after the scan.
        seen = set(_places_holding(pid, bytes(masked), pad, 8))
        os.write(to_child_w, b"g")
        held = os.read(to_parent_r, 16)
        assert len(held) == 16
        allowed = {hex(int.from_bytes(held[k:k + 8], "little") + 8)
                   for k in (0, 8)}
        assert seen - allowed == set(), "copies of x during the call"
        assert os.read(to_parent_r, 4) == b"done"
        assert _places_holding(pid, bytes(masked), pad, 8) == []
    finally:
        os.close(to_child_w)
        os.close(to_parent_r)
        assert os.waitpid(pid, 0)[1] == 0


def test_public_keys_needs_a_secret():
    with pytest.raises(TypeError, match="None"):
        quorv.public_keys(None)
