#!/usr/bin/env bash
# Builds the project and runs every test: the test suite; the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer; the same suite built
# for 32-bit x86 (run under qemu where the kernel cannot start 32-bit
# programs); and the merge fuzzer for a bounded time. Installs what a fresh machine lacks (as root).
# FUZZ_SECONDS sets the fuzzing time (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
have() { dpkg -s "$1" >/dev/null 2>&1; }
for pkg in cmake g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev \
           util-linux e2fsprogs g++-multilib qemu-user-static; do
  have "$pkg" || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

cmake --workflow --preset test
cmake --workflow --preset asan
cmake --workflow --preset linux-x86

cmake --workflow --preset fuzz-build
# New inputs go to a scratch folder; the seed corpus in the repository stays.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
build/fuzz/plexa_merge_fuzzer -max_total_time="${FUZZ_SECONDS:-60}" \
  -dict=fuzz/merge.dict -print_final_stats=1 -artifact_prefix="$scratch/" \
  "$scratch" fuzz/corpus 2>&1 | grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added|INFO: seed)|ERROR|SUMMARY' || true
[ "${PIPESTATUS[0]}" -eq 0 ] || { echo "the fuzzer found a fault:"; ls "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* 2>/dev/null; exit 1; }
echo "fuzzing passed"
