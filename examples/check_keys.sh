#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks a counterparty's proof file against the two keys they announced,
# with proofcheck:
#   examples/check_keys.sh PROOF ED25519_HEX SECP256K1_HEX
# ED25519_HEX is the Ed25519 key (64 hex digits); SECP256K1_HEX the secp256k1
# key, compressed (02 or 03, then x: 66 digits) or uncompressed (04, x, y:
# 130 digits); any case.
# Exit status: 0 when the proof is valid and binds exactly these keys; 1 when
# proofcheck refuses the proof, or it is valid but binds other keys; 2 when
# it could not be checked at all (no proofcheck, an unreadable file, a key
# that is no key, proofcheck ending otherwise than by accepting or refusing).
# proofcheck is $PROOFCHECK if set, else the one on PATH, else the one a
# build of this clone made (build/bin/proofcheck).
set -uo pipefail
me=${0##*/}
cannot() {
  echo "$me: $*" >&2
  exit 2
}
(($# == 3)) || cannot "usage: $me PROOF ED25519_HEX SECP256K1_HEX"
proof=$1 ed_want=${2,,} secp_want=${3,,}

[[ $ed_want =~ ^[0-9a-f]{64}$ ]] || cannot "not an Ed25519 key (64 hex digits): $2"
[[ $secp_want =~ ^0[23][0-9a-f]{64}$ || $secp_want =~ ^04[0-9a-f]{128}$ ]] ||
  cannot "not a secp256k1 key (02 or 03 and 64 hex digits, or 04 and 128): $3"
[[ -f $proof && -r $proof ]] || cannot "cannot read the proof file $proof"

if [[ -n ${PROOFCHECK:-} ]]; then
  proofcheck=$PROOFCHECK
elif proofcheck=$(command -v proofcheck); then
  :
else
  proofcheck=$(dirname -- "$0")/../build/bin/proofcheck
fi
[[ -x $proofcheck && ! -d $proofcheck ]] ||
  cannot "proofcheck not found (install quorv-tools, run scripts/run in the clone, or set PROOFCHECK)"

# 0 is proofcheck's acceptance and 101 its refusal (its message on stderr
# says why); anything else (out of memory, a signal, a program that cannot
# start) decides nothing about the proof.
line=$("$proofcheck" "$proof")
status=$?
case $status in
  0) ;;
  101)
    echo "not a valid proof: $proof" >&2
    exit 1
    ;;
  *) cannot "proofcheck could not check $proof (exit status $status)" ;;
esac
read -r ed x y <<<"$line"
[[ $ed =~ ^[0-9a-f]{64}$ && $x =~ ^[0-9a-f]{64}$ && $y =~ ^[0-9a-f]{64}$ ]] ||
  cannot "$proofcheck printed no keys: $line"

if [[ $secp_want == 04* ]]; then
  secp=04$x$y
else
  case $y in
    *[02468ace]) secp=02$x ;; # y even
    *) secp=03$x ;;           # y odd
  esac
fi
if [[ $ed == "$ed_want" && $secp == "$secp_want" ]]; then
  echo "the proof binds the announced keys"
else
  echo "a valid proof, but of other keys: $ed $secp" >&2
  exit 1
fi
