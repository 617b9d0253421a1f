#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# examples/check_keys.sh with the built programs: it accepts a proof with the
# keys it binds (both forms, any case), refuses other keys and a damaged
# proof, and says that it could not check, never that the proof is invalid,
# when proofcheck is missing or ends otherwise than by accepting or refusing.
#   tests/scripts/check_keys_test.sh REPOSITORY PROOFSMITH PROOFCHECK
set -uo pipefail
repo=$(cd "$1" && pwd)
proofsmith=$2 proofcheck=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
script=$repo/examples/check_keys.sh

"$proofsmith" "$work/a.proof" >/dev/null && "$proofsmith" "$work/b.proof" >/dev/null || {
  echo "check_keys_test: proofsmith failed" >&2
  exit 1
}
read -r ed x y < <("$proofcheck" "$work/a.proof")
read -r other_ed _ < <("$proofcheck" "$work/b.proof")
case $y in *[02468ace]) compressed=02$x ;; *) compressed=03$x ;; esac
# A byte of ring 0's scalars flipped: the file still decodes, its ring fails.
cp "$work/a.proof" "$work/damaged.proof"
byte=$(od -An -tu1 -j16500 -N1 "$work/a.proof")
printf "\\x$(printf %02x $((byte ^ 0xff)))" |
  dd of="$work/damaged.proof" bs=1 seek=16500 conv=notrunc status=none
# A proofcheck that runs out of memory (as a shell reports SIGABRT).
printf '#!/bin/sh\nexit 134\n' >"$work/aborting"
chmod +x "$work/aborting"
# The script alone, outside any clone, with no proofcheck on PATH: a PATH of
# the one program the script calls.
mkdir -p "$work/elsewhere" "$work/bin"
cp "$script" "$work/elsewhere/"
ln -s "$(command -v dirname)" "$work/bin/dirname"
bash=$(command -v bash)

failures=0
# PROOFCHECK|script|arguments (space-separated)|exit status|text that must
# appear|text that must not appear
cases=(
  "$proofcheck|$script|$work/a.proof $ed $compressed|0|binds the announced keys|"
  "$proofcheck|$script|$work/a.proof ${ed^^} 04${x^^}${y^^}|0|binds the announced keys|"
  "$proofcheck|$script|$work/a.proof $other_ed $compressed|1|but of other keys|not a valid proof"
  "$proofcheck|$script|$work/a.proof $ed 04$x$x|1|but of other keys|not a valid proof"
  "$proofcheck|$script|$work/damaged.proof $ed $compressed|1|not a valid proof|binds"
  "|$work/elsewhere/check_keys.sh|$work/a.proof $ed $compressed|2|proofcheck not found|not a valid proof"
  "$work/missing|$script|$work/a.proof $ed $compressed|2|proofcheck not found|not a valid proof"
  "$work/aborting|$script|$work/a.proof $ed $compressed|2|could not check|not a valid proof"
  "$proofcheck|$script|$work/none.proof $ed $compressed|2|cannot read the proof file|not a valid proof"
  "$proofcheck|$script|$work/a.proof $ed ${compressed:0:64}|2|not a secp256k1 key|not a valid proof"
  "$proofcheck|$script|$work/a.proof ${ed:1} $compressed|2|not an Ed25519 key|not a valid proof"
)
for case in "${cases[@]}"; do
  IFS='|' read -r pc run args want_status want unwanted <<<"$case"
  # shellcheck disable=SC2086 # the arguments are one word each
  out=$(env PATH="$work/bin" PROOFCHECK="$pc" "$bash" "$run" $args 2>&1)
  status=$?
  if [[ $status != "$want_status" || $out != *"$want"* ||
    (-n $unwanted && $out == *"$unwanted"*) ]]; then
    echo "check_keys_test: PROOFCHECK='$pc' $run $args: status $status (want $want_status): $out" >&2
    failures=$((failures + 1))
  fi
done
if ((failures > 0)); then
  exit 1
fi
echo "check_keys_test: accepted, refused and could-not-check as they should"
