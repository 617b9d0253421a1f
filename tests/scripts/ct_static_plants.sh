#!/usr/bin/env bash
# The static constant-time check (ct/static_check.py) against planted leaks:
#   tests/scripts/ct_static_plants.sh SOURCE_ROOT [SCRATCH]
# Copies the source tree to a scratch folder, builds libquorv and proofsmith
# there with the release flags and -g, checks that the unplanted build
# passes, then applies each patch of tests/fixtures/ct-plants in turn,
# rebuilds, and requires the check to fail with the finding that the patch's
# first line ("expect: REGEX") names. The product never carries a plant: each
# is a patch applied to the scratch copy only and taken back before the next.
# SCRATCH keeps the copy and its build for a later run, which then rebuilds
# only what changed (default: a temporary folder, removed at the end).
set -euo pipefail
root=$(cd "$1" && pwd)
python=/usr/bin/python3
[[ -x $python ]] || python=python3
if [[ -n ${2:-} ]]; then
  scratch=$2
  mkdir -p "$scratch"
else
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorv-ct-plants.XXXXXX")
  trap 'rm -rf -- "$scratch"' EXIT
fi
src=$scratch/src build=$scratch/build
rm -rf -- "$src"
mkdir -p "$src"
tar -C "$root" --exclude='./build*' --exclude=./.git --exclude=./dist -cf - . |
  tar -C "$src" -xf -

generator=()
if [[ -f $build/CMakeCache.txt ]]; then
  previous=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$build/CMakeCache.txt")
  if [[ -n $previous ]]; then generator=(-G "$previous"); fi
else
  generator=(-G Ninja)
fi
cmake -S "$src" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS=-g -DQUORV_TESTS=OFF -DQUORV_BENCH=OFF -DQUORV_SHARED=ON >/dev/null
binaries=("$build/lib/libquorv.so" "$build/bin/proofsmith")
check() {
  cmake --build "$build" -j "${QUORV_CT_JOBS:-4}" --target quorv_shared proofsmith >/dev/null
  "$python" "$src/ct/static_check.py" --source-root "$src" \
    --entries "$src/ct/static-entries.txt" --allowed "$src/ct/static-allowed.txt" \
    "$(readlink -f "${binaries[0]}")" "${binaries[1]}"
}

status=0
if ! out=$(check 2>&1); then
  echo "ct_static_plants: the unplanted copy fails the check:" >&2
  echo "$out" >&2
  exit 1
fi
echo "ct_static_plants: the unplanted copy passes"
for patch in "$root"/tests/fixtures/ct-plants/*.patch; do
  name=$(basename "$patch" .patch)
  expect=$(sed -n '1s/^expect: //p' "$patch")
  [[ -n $expect ]] || { echo "ct_static_plants: $name: no expect line" >&2; exit 2; }
  patch -s -d "$src" -p1 <"$patch"
  set +e
  out=$(check 2>&1)
  rc=$?
  set -e
  patch -s -R -d "$src" -p1 <"$patch"
  if ((rc == 1)) && grep -qE "$expect" <<<"$out"; then
    echo "ct_static_plants: $name: caught: $(grep -m1 -E "$expect" <<<"$out" | cut -c1-200)"
  else
    echo "ct_static_plants: $name: NOT CAUGHT (exit $rc, expected /$expect/):" >&2
    echo "$out" | tail -n 20 >&2
    status=1
  fi
done
# Back to the unplanted objects, so that a kept SCRATCH is clean.
cmake --build "$build" -j "${QUORV_CT_JOBS:-4}" --target quorv_shared proofsmith >/dev/null
exit $status
