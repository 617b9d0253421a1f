#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/check-docs on copies of the repository's documents: the copies as
# they are pass, and each kind of drift, made in one copy alone, fails with a
# message that names it.
#   tests/scripts/check_docs_test.sh REPOSITORY
set -euo pipefail
repo=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_tree() {
  local t=$1
  rm -rf "$t"
  mkdir -p "$t/scripts" "$t/examples" "$t/debian" "$t/include"
  cp "$repo/scripts/check-docs" "$t/scripts/"
  cp -r "$repo/docs" "$repo/man" "$t/"
  cp "$repo"/*.md "$t/"
  cp "$repo/examples/minimal.c" "$t/examples/"
  cp "$repo/VERSION" "$repo/LICENSE" "$repo/NOTICES" "$t/"
  cp "$repo/debian/changelog" "$t/debian/"
  cp "$repo/include/quorv.h" "$t/include/"
}

failures=0
fail() {
  echo "check_docs_test: $*" >&2
  failures=$((failures + 1))
}

make_tree "$work/tree"
if ! out=$("$work/tree/scripts/check-docs" "$work/tree" 2>&1); then
  fail "the repository's documents fail: $out"
fi

# file%sed expression applied to it%text the failure must contain
cases=(
  'man/proofcheck.1%s/code: 13, kind: PermissionDenied/code: 13, kind: AccessDenied/%message fragment in the man page but not in docs/programs.md: no file found: Os { code: 13, kind: AccessDenied'
  'docs/programs.md%/^| `InvalidPedersenCommitment` /d%message fragment in the man page but not in docs/programs.md: InvalidPedersenCommitment'
  'docs/programs.md%s/^\(| `Error: Os { code: 28, kind: StorageFull` | \)proofsmith/\1proofcheck/%message fragment in docs/programs.md but not in the man page: Error: Os { code: 28'
  'man/proofsmith.1%s/^\.B 129, 130, 131, 138, 142, 143$/.B 129, 130, 131, 138, 142, 144/%exit status in the man page but not in docs/programs.md: 144'
  'docs/programs.md%s/^| 134 | both |/| 134 | proofcheck |/%man/proofsmith.1: exit status in the man page but not in docs/programs.md: 134'
  'docs/programs.md%s/^| `src\/verify:16:44` |/| `src\/verify:16:45` |/%location in docs/programs.md but not in the man page: src/verify:16:45'
  'man/proofsmith.1%s/^what was written of the new proof has gone through$/emptied/%failures table differs from docs/programs.md'
  'docs/programs.md%s/(library.md#checking-a-counterpartys-proof)/(library.md#checking-a-counterparty)/%link to a missing heading'
  'README.md%s/(docs\/performance.md)/(docs\/speed.md)/%link to a missing file: docs/speed.md'
  'examples/minimal.c%s/{42}/{43}/%the C program is not examples/minimal.c'
  'docs/performance.md%s/0.152–0.157/0.150–0.157/%figure 0.152–0.157 of decode_and_verify'
  'VERSION%s/.*/9.8.7/%debian/changelog: its last entry is not version 9.8.7'
  'man/quorv.3%s/"quorv [0-9.]*"/"quorv 0.0.9"/%man/quorv.3: its .TH line does not say quorv'
  'include/quorv.h%s/^#define QUORV_VERSION_MINOR .*/#define QUORV_VERSION_MINOR 99/%QUORV_VERSION_MINOR is not'
)
for case in "${cases[@]}"; do
  IFS='%' read -r file expr want <<<"$case"
  make_tree "$work/tree"
  before=$(cat "$work/tree/$file")
  sed -i "$expr" "$work/tree/$file"
  if [[ $(cat "$work/tree/$file") == "$before" ]]; then
    fail "the case for $file ($expr) changed nothing"
    continue
  fi
  if out=$("$work/tree/scripts/check-docs" "$work/tree" 2>&1); then
    fail "$file changed by $expr passes"
  elif [[ $out != *"$want"* ]]; then
    fail "$file changed by $expr fails without \"$want\": $out"
  fi
done

if ((failures > 0)); then
  exit 1
fi
echo "check_docs_test: the clean copies pass and ${#cases[@]} kinds of drift fail"
