# SPDX-License-Identifier: MIT
"""Cross-group discrete-logarithm-equality proofs for Ed25519 and secp256k1.

One secret integer x, 0 < x < 2**252, is at the same time the discrete
logarithm of an Ed25519 public key (x*B) and of a secp256k1 public key
(x*G); a proof shows this without revealing x. This module is a binding of
the C library libquorv (libquorv.so.0, through ctypes); `man 3 quorv`
describes the library.

    secret = quorv.generate_secret()          # a bytearray: wipe it when done
    proof, keys = quorv.prove(secret)         # 64898 bytes, and the two keys
    quorv.verify(proof, ed25519=keys.ed25519, secp256k1=keys.secp256k1)
    keys = quorv.check(proof)                 # the keys any valid proof binds

The secret is 32 bytes little-endian (the Ed25519 scalar as it is; the
secp256k1 private key is the same bytes reversed). Every input may be any
bytes-like object (bytes, bytearray, memoryview, array, ...) and its length
is checked before the library sees it. Failures raise:

- DecodeError: the bytes are not one proof;
- InvalidProof: the bytes are a proof but not a valid one, or (verify) a
  valid proof of other keys;
  both subclasses of quorv.Error, with .status (a Status) and .text (the
  checker's text for the failure, as proofcheck prints it);
- ValueError: an argument of the wrong length, an invalid secret (zero or not
  below 2**252), a key that is no key's encoding;
- TypeError: an argument that is not bytes-like;
- MemoryError: the library could not allocate memory.

Secrets: the module copies a secret into a buffer of its own for the call
and wipes that buffer afterwards; it never keeps a secret and never changes
the caller's object. Give secrets as a bytearray (generate_secret returns
one) and wipe it yourself once done, e.g. secret[:] = bytes(len(secret)):
the bytes of an immutable `bytes` object cannot be wiped.
"""

from __future__ import annotations

import ctypes
import enum
from dataclasses import dataclass
from typing import Optional, Tuple, Union

__version__ = "@QUORV_VERSION@"  # the file VERSION of the project, set by the build

__all__ = [
    "DecodeError",
    "ED25519_KEY_SIZE",
    "ERROR_TEXT_SIZE",
    "Error",
    "InvalidProof",
    "PROOF_SIZE",
    "PublicKeys",
    "SECP256K1_KEY_SIZE",
    "SECP256K1_UNCOMPRESSED_KEY_SIZE",
    "SECRET_SIZE",
    "Status",
    "check",
    "generate_secret",
    "library_version",
    "prove",
    "public_keys",
    "verify",
]

# What the functions take: any object with the buffer protocol.
BytesLike = Union[bytes, bytearray, memoryview]

_SONAME = "libquorv.so.0"


class Status(enum.IntEnum):
    """The library's status codes (the numbers of quorv.h, stable)."""

    OK = 0
    ERR_NULL_ARGUMENT = 1
    ERR_BUFFER_TOO_SMALL = 2
    ERR_INVALID_SECRET = 3
    ERR_NO_MEMORY = 4
    ERR_INVALID_KEY = 5
    ERR_DECODE_TRUNCATED = 10
    ERR_DECODE_TRAILING = 11
    ERR_DECODE_INVALID = 12
    ERR_SECP256K1_KEY_AT_INFINITY = 20
    ERR_INVALID_PEDERSEN_COMMITMENT = 21
    ERR_INVALID_RING_SIGNATURE = 22
    ERR_INVALID_PROOF_OF_KNOWLEDGE = 23
    ERR_OTHER_KEYS = 30


class Error(Exception):
    """A proof refused: .status is the Status, .text the checker's text."""

    def __init__(self, status: int, text: str) -> None:
        super().__init__(status, text)
        self.status = Status(status)
        self.text = text

    def __str__(self) -> str:
        name = "QUORV_" + self.status.name
        return f"{name}: {self.text}" if self.text else name


class DecodeError(Error):
    """The bytes are not one proof (truncated, trailing bytes, an invalid
    element)."""


class InvalidProof(Error):
    """The bytes decode as a proof that is not valid, or (verify) that is
    valid for other keys than the expected ones (Status.ERR_OTHER_KEYS)."""


_DECODE_ERRORS = {
    Status.ERR_DECODE_TRUNCATED,
    Status.ERR_DECODE_TRAILING,
    Status.ERR_DECODE_INVALID,
}
_PROOF_ERRORS = {
    Status.ERR_SECP256K1_KEY_AT_INFINITY,
    Status.ERR_INVALID_PEDERSEN_COMMITMENT,
    Status.ERR_INVALID_RING_SIGNATURE,
    Status.ERR_INVALID_PROOF_OF_KNOWLEDGE,
    Status.ERR_OTHER_KEYS,
}


def _load() -> ctypes.CDLL:
    try:
        lib = ctypes.CDLL(_SONAME)
    except OSError as e:
        raise ImportError(f"quorv: cannot load {_SONAME}: {e}") from e
    c = ctypes
    size_fns = (
        "quorv_secret_size",
        "quorv_proof_size",
        "quorv_error_text_size",
        "quorv_public_keys_size",
        "quorv_ed25519_key_size",
        "quorv_secp256k1_key_size",
        "quorv_secp256k1_uncompressed_key_size",
    )
    try:
        for name in ("quorv_version_major", "quorv_version_minor"):
            getattr(lib, name).restype = c.c_int
            getattr(lib, name).argtypes = []
        for name in size_fns:
            getattr(lib, name).restype = c.c_size_t
            getattr(lib, name).argtypes = []
        lib.quorv_version.restype = c.c_char_p
        lib.quorv_version.argtypes = []
        signatures = {
            "quorv_secret_generate": [c.c_void_p],
            "quorv_prove": [c.c_void_p, c.c_size_t, c.c_void_p, c.c_void_p],
            "quorv_check": [c.c_char_p, c.c_size_t, c.c_void_p, c.c_void_p,
                            c.c_size_t],
            "quorv_verify": [c.c_char_p, c.c_size_t, c.c_char_p, c.c_char_p,
                             c.c_size_t, c.c_void_p, c.c_size_t],
            "quorv_public_keys_from_secret": [c.c_void_p, c.c_void_p],
            "quorv_secp256k1_uncompressed": [c.c_void_p, c.c_void_p],
        }
        for name, argtypes in signatures.items():
            fn = getattr(lib, name)
            fn.restype = c.c_int
            fn.argtypes = argtypes
    except AttributeError as e:
        raise ImportError(
            f"quorv: {_SONAME} lacks a function this module needs ({e}): "
            f"the library is older than quorv {__version__}") from e
    major, minor = lib.quorv_version_major(), lib.quorv_version_minor()
    want_major, want_minor = (int(v) for v in __version__.split(".")[:2])
    if major != want_major or minor < want_minor:
        raise ImportError(
            f"quorv {__version__} needs libquorv {want_major}.{want_minor} "
            f"or a later {want_major}.x, not "
            f"{lib.quorv_version().decode()}")
    return lib


_lib = _load()

SECRET_SIZE: int = _lib.quorv_secret_size()
PROOF_SIZE: int = _lib.quorv_proof_size()
ERROR_TEXT_SIZE: int = _lib.quorv_error_text_size()
ED25519_KEY_SIZE: int = _lib.quorv_ed25519_key_size()
SECP256K1_KEY_SIZE: int = _lib.quorv_secp256k1_key_size()
SECP256K1_UNCOMPRESSED_KEY_SIZE: int = (
    _lib.quorv_secp256k1_uncompressed_key_size())
_COORDINATE_SIZE = (SECP256K1_UNCOMPRESSED_KEY_SIZE - 1) // 2


class _Keys(ctypes.Structure):
    """quorv_public_keys."""

    _fields_ = [
        ("ed25519", ctypes.c_uint8 * ED25519_KEY_SIZE),
        ("secp256k1", ctypes.c_uint8 * SECP256K1_KEY_SIZE),
        ("secp256k1_x", ctypes.c_uint8 * _COORDINATE_SIZE),
        ("secp256k1_y", ctypes.c_uint8 * _COORDINATE_SIZE),
    ]


if ctypes.sizeof(_Keys) != _lib.quorv_public_keys_size():
    raise ImportError("quorv: the library's key record has another layout")


def library_version() -> str:
    """The version of the libquorv in use, e.g. "0.1.0"."""
    return _lib.quorv_version().decode()


@dataclass(frozen=True, repr=False)
class PublicKeys:
    """The two public keys of one secret x.

    ed25519: x*B, 32 bytes (compressed Edwards-Y form of RFC 8032);
    secp256k1: x*G, 33 bytes (compressed SEC 1 form: 0x02 or 0x03, then x);
    secp256k1_uncompressed: x*G, 65 bytes (0x04, then x and y);
    secp256k1_x, secp256k1_y: the affine coordinates, 32 bytes big-endian.
    """

    ed25519: bytes
    secp256k1: bytes
    secp256k1_uncompressed: bytes

    def __post_init__(self) -> None:
        for name, size in (("ed25519", ED25519_KEY_SIZE),
                           ("secp256k1", SECP256K1_KEY_SIZE),
                           ("secp256k1_uncompressed",
                            SECP256K1_UNCOMPRESSED_KEY_SIZE)):
            value = getattr(self, name)
            if not isinstance(value, bytes) or len(value) != size:
                raise ValueError(f"PublicKeys.{name} must be a bytes object "
                                 f"of {size} bytes")

    def __repr__(self) -> str:
        return (f"PublicKeys(ed25519={self.ed25519.hex()}, "
                f"secp256k1={self.secp256k1.hex()})")

    @property
    def secp256k1_x(self) -> bytes:
        return self.secp256k1_uncompressed[1:1 + _COORDINATE_SIZE]

    @property
    def secp256k1_y(self) -> bytes:
        return self.secp256k1_uncompressed[1 + _COORDINATE_SIZE:]


def _public_keys(keys: _Keys) -> PublicKeys:
    uncompressed = ctypes.create_string_buffer(SECP256K1_UNCOMPRESSED_KEY_SIZE)
    _raise_for(_lib.quorv_secp256k1_uncompressed(uncompressed,
                                                 ctypes.byref(keys)))
    return PublicKeys(ed25519=bytes(keys.ed25519),
                      secp256k1=bytes(keys.secp256k1),
                      secp256k1_uncompressed=uncompressed.raw)


def _raise_for(status: int, text: Optional[ctypes.Array] = None) -> None:
    """Raises the exception of a status other than OK."""
    if status == Status.OK:
        return
    message = "" if text is None else text.value.decode("utf-8", "replace")
    try:
        code = Status(status)
    except ValueError:
        raise RuntimeError(f"quorv: unknown status {status}") from None
    if code in _DECODE_ERRORS:
        raise DecodeError(code, message)
    if code in _PROOF_ERRORS:
        raise InvalidProof(code, message)
    if code == Status.ERR_NO_MEMORY:
        raise MemoryError("quorv: the library could not allocate memory")
    if code == Status.ERR_INVALID_SECRET:
        raise ValueError("secret is zero or not below 2**252")
    if code == Status.ERR_INVALID_KEY:
        raise ValueError("a key is not a valid encoding of a point")
    # The module checks what the library would refuse as an argument error.
    raise RuntimeError(f"quorv: the library refused an argument: {code.name}")


def _view(value: object, name: str) -> memoryview:
    try:
        return memoryview(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{name} must be a bytes-like object, not "
                        f"{type(value).__name__}") from None


def _public_bytes(value: object, name: str) -> bytes:
    """The bytes of a public input (a proof, a key)."""
    if isinstance(value, bytes):
        return value
    with _view(value, name) as view:
        return view.tobytes()


class _Secret:
    """A secret held for one call: a buffer of the module's own, filled from
    the caller's object (or drawn), passed to the library and wiped when the
    block ends, whatever happens inside."""

    def __init__(self, secret: Optional[object], draw: bool = False) -> None:
        if secret is None and not draw:
            # Checked before anything is drawn: a key pair nobody holds is no
            # answer to a missing secret.
            raise TypeError("secret must be a bytes-like object, not None")
        self.buffer = bytearray(SECRET_SIZE)  # never resized: no stray copy
        self._array = (ctypes.c_uint8 * SECRET_SIZE).from_buffer(self.buffer)
        try:
            if secret is None:
                _raise_for(_lib.quorv_secret_generate(self._array))
                return
            with _view(secret, "secret") as view:
                if view.nbytes != SECRET_SIZE:
                    raise ValueError(f"secret must be {SECRET_SIZE} bytes, "
                                     f"not {view.nbytes}")
                if not view.c_contiguous:
                    # Python would copy it through a buffer nobody wipes.
                    raise ValueError("secret must be a contiguous buffer")
                # One copy, straight from buffer to buffer: a slice of the
                # bytearray itself would first copy the bytes into a
                # temporary object that is freed unwiped.
                with memoryview(self.buffer) as mine, view.cast("B") as flat:
                    mine[:] = flat
        except BaseException:
            self.wipe()
            raise

    def wipe(self) -> None:
        ctypes.memset(self._array, 0, SECRET_SIZE)

    def __enter__(self) -> ctypes.Array:
        return self._array

    def __exit__(self, *exc: object) -> None:
        self.wipe()


def generate_secret() -> bytearray:
    """A fresh secret x from the operating system's random source: 32 bytes,
    little-endian, 0 < x < 2**252. A bytearray, for the caller to wipe."""
    secret = bytearray(SECRET_SIZE)
    array = (ctypes.c_uint8 * SECRET_SIZE).from_buffer(secret)
    try:
        status = _lib.quorv_secret_generate(array)
    finally:
        del array  # releases the bytearray's buffer
    _raise_for(status)
    return secret


def public_keys(secret: BytesLike) -> PublicKeys:
    """The two public keys of a secret, without a proof."""
    keys = _Keys()
    with _Secret(secret) as x:
        status = _lib.quorv_public_keys_from_secret(ctypes.byref(keys), x)
    _raise_for(status)
    return _public_keys(keys)


def prove(secret: Optional[BytesLike] = None) -> Tuple[bytes, PublicKeys]:
    """A proof (PROOF_SIZE bytes) that the secret is the discrete logarithm of
    both its public keys, and those keys.

    With no secret, a fresh one is drawn, used and wiped: nobody can ever use
    the keys of such a proof (tests, demonstrations). To keep the secret,
    draw it with generate_secret() and pass it in."""
    proof = ctypes.create_string_buffer(PROOF_SIZE)
    keys = _Keys()
    with _Secret(secret, draw=True) as x:
        status = _lib.quorv_prove(proof, PROOF_SIZE, ctypes.byref(keys), x)
    _raise_for(status)
    return proof.raw, _public_keys(keys)


def check(proof: BytesLike) -> PublicKeys:
    """The two keys that a valid proof binds; raises DecodeError or
    InvalidProof otherwise. Any valid proof passes, whoever's keys it binds:
    compare the keys with the expected ones, or call verify()."""
    data = _public_bytes(proof, "proof")
    keys = _Keys()
    text = ctypes.create_string_buffer(ERROR_TEXT_SIZE)
    status = _lib.quorv_check(data, len(data), ctypes.byref(keys), text,
                              ERROR_TEXT_SIZE)
    _raise_for(status, text)
    return _public_keys(keys)


def verify(proof: BytesLike, *, ed25519: BytesLike,
           secp256k1: BytesLike) -> None:
    """Returns only if the proof is valid and binds exactly these keys: the
    Ed25519 key (32 bytes, canonical) and the secp256k1 key (33 bytes
    compressed or 65 bytes uncompressed). Raises DecodeError or InvalidProof
    (status ERR_OTHER_KEYS for a valid proof of other keys) otherwise, and
    ValueError for a key that is no key's encoding."""
    data = _public_bytes(proof, "proof")
    ed = _public_bytes(ed25519, "ed25519")
    secp = _public_bytes(secp256k1, "secp256k1")
    if len(ed) != ED25519_KEY_SIZE:
        raise ValueError(f"ed25519 must be {ED25519_KEY_SIZE} bytes, "
                         f"not {len(ed)}")
    if len(secp) not in (SECP256K1_KEY_SIZE, SECP256K1_UNCOMPRESSED_KEY_SIZE):
        raise ValueError(f"secp256k1 must be {SECP256K1_KEY_SIZE} or "
                         f"{SECP256K1_UNCOMPRESSED_KEY_SIZE} bytes, "
                         f"not {len(secp)}")
    text = ctypes.create_string_buffer(ERROR_TEXT_SIZE)
    status = _lib.quorv_verify(data, len(data), ed, secp, len(secp), text,
                               ERROR_TEXT_SIZE)
    _raise_for(status, text)
