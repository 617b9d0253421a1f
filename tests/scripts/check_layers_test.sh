#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/check-layers on small made-up trees: a tree that keeps the lane
# rules passes, and each kind of violation, added to it alone, fails with a
# message that names the offending file.
#   tests/scripts/check_layers_test.sh REPOSITORY
set -euo pipefail
repo=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The clean tree: the repository's layer table and one file in each folder
# that the cases touch, every include allowed.
make_tree() {
  local t=$1
  rm -rf "$t"
  mkdir -p "$t/scripts" "$t/quorv_core/src" "$t/proofsmith/src" \
    "$t/proofcheck/src" "$t/tests/crypto/ed25519/vector" "$t/bench/lanes"
  cp "$repo/scripts/check-layers" "$t/scripts/"
  cp "$repo/quorv_core/layers" "$t/quorv_core/"
  local s=$t/quorv_core/src
  mkdir -p "$s/util" "$s/crypto/ed25519/vector" "$s/crypto/ed25519/batch" \
    "$s/crypto/secp256k1/batch" "$s/consensus" "$s/crypto/dleq" "$s/crypto/hash"
  printf '#pragma once\nbool vector_lanes_enabled();\n' >"$s/util/cpu.h"
  printf '#include <cpuid.h>\n#include <sys/platform/x86.h>\n#include "util/cpu.h"\nbool vector_lanes_enabled() { return __builtin_cpu_supports("avx512f"); }\n' >"$s/util/cpu.cpp"
  printf '#pragma once\n#include <immintrin.h>\n' >"$s/util/lanes.h"
  printf '#include <immintrin.h>\nint f() { return __builtin_ia32_rdtsc() != 0; }\n' >"$s/crypto/hash/sha256_ni.cpp"
  printf '#pragma once\n' >"$s/crypto/ed25519/point.h"
  printf '#pragma once\n#include "crypto/ed25519/point.h"\n' >"$s/crypto/ed25519/group.h"
  printf '#pragma once\n#include <x86intrin.h>\n#include "crypto/ed25519/point.h"\n#include "util/lanes.h"\n' \
    >"$s/crypto/ed25519/vector/field.h"
  printf '#pragma once\n' >"$s/crypto/ed25519/batch/batch.h"
  printf '#include "crypto/ed25519/batch/batch.h"\n#include "crypto/ed25519/vector/field.h"\n#include "util/cpu.h"\nbool b() { return vector_lanes_enabled(); }\n' \
    >"$s/crypto/ed25519/batch/batch.cpp"
  printf '#include "crypto/ed25519/point.h"\n' >"$s/crypto/secp256k1/batch/batch.cpp"
  printf '#include "crypto/ed25519/batch/batch.h"\n' >"$s/consensus/codec.cpp"
  printf '#include "crypto/ed25519/batch/batch.h"\n' >"$s/crypto/dleq/proof.cpp"
  printf '#include "crypto/ed25519/vector/field.h"\n' \
    >"$t/tests/crypto/ed25519/vector/lanes_test.cpp"
  printf '#include "crypto/ed25519/vector/field.h"\n' \
    >"$t/bench/lanes/ed25519_lanes_bench.cpp"
  mkdir -p "$t/ct"
  printf '#include "crypto/ed25519/vector/field.h"\n' >"$t/ct/ct_lanes.cpp"
}

failures=0
fail() {
  echo "check_layers_test: $*" >&2
  failures=$((failures + 1))
}

make_tree "$work/tree"
if ! out=$("$work/tree/scripts/check-layers" "$work/tree" 2>&1); then
  fail "the clean tree fails: $out"
fi

# Each case: the file to write (relative to the tree), its text, and a word
# the report must hold.
cases=(
  "quorv_core/src/consensus/codec.cpp|#include \"crypto/ed25519/vector/field.h\"|reached only through"
  "quorv_core/src/crypto/secp256k1/batch/batch.cpp|#include \"crypto/ed25519/vector/field.h\"|reached only through"
  "quorv_core/src/crypto/ed25519/point.h|#include \"util/lanes.h\"|vector folders only"
  "quorv_core/src/crypto/dleq/proof.cpp|#include \"crypto/ed25519/group.h\"|inside ed25519"
  "proofcheck/src/verify.cpp|#include \"crypto/ed25519/group.h\"|inside ed25519"
  "quorv_core/src/crypto/secp256k1/batch/batch.cpp|#include \"crypto/ed25519/group.h\"|inside ed25519"
  "quorv_core/src/crypto/dleq/proof.cpp|bool f() { return util::cpu::vector_lanes_enabled(); }|CPU question"
  "quorv_core/src/crypto/ed25519/vector/field.h|int f() { return __builtin_cpu_supports(\"avx512ifma\"); }|CPU question"
  "proofcheck/src/verify.cpp|bool f() { return has_avx512_ifma(); }|CPU question"
  "quorv_core/src/crypto/dleq/proof.cpp|bool f() { return util::cpu::has_sha_extensions(); }|SHA extensions"
  "tests/crypto/secp256k1/field_test.cpp|#include \"crypto/ed25519/vector/field.h\"|not of ed25519"
  "bench/secp256k1_bench.cpp|#include \"crypto/ed25519/vector/field.h\"|not of ed25519"
  "tests/crypto/ed25519/batch_test.cpp|#include \"crypto/ed25519/vector/field.h\"|built without the lanes"
  "bench/ed25519_bench.cpp|#include \"crypto/ed25519/vector/field.h\"|built without the lanes"
  "ct/ct_generate.cpp|#include \"crypto/ed25519/vector/field.h\"|built without the lanes"
  "quorv_core/src/crypto/ed25519/batch/batch.cpp|#include <immintrin.h>|x86 header"
  "quorv_core/src/util/hex.cpp|#  include <cpuid.h>|x86 header"
  "quorv_core/src/crypto/hash/sha256.cpp|#include <sys/platform/x86.h>|x86 header"
  "quorv_core/src/crypto/secp256k1/field.h|#include <emmintrin.h>|x86 header"
  "quorv_core/src/crypto/secp256k1/field.h|unsigned long long t() { return __builtin_ia32_rdtsc(); }|x86 header"
  "tests/util/hex_test.cpp|#include <immintrin.h>|x86 header"
  "fuzz/fuzz_decode.cpp|#include <x86intrin.h>|x86 header"
  "examples/minimal.c|#include <cpuid.h>|x86 header"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file text word <<<"$c"
  make_tree "$work/tree"
  mkdir -p "$work/tree/${file%/*}"
  printf '%s\n' "$text" >>"$work/tree/$file"
  if out=$("$work/tree/scripts/check-layers" "$work/tree" 2>&1); then
    fail "$file with '$text' passes"
  elif [[ $out != *"${file#quorv_core/src/}"*"$word"* ]]; then
    fail "$file with '$text': the report does not say '$word' for it: $out"
  fi
done

if ((failures > 0)); then
  exit 1
fi
echo "check_layers_test: the clean tree passes and every violation fails"
