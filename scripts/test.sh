#!/usr/bin/env bash
# Builds the project and runs every test:
#   - the house style of the C++ files (scripts/check_style.sh);
#   - the test suite (Linux, 64-bit);
#   - the example, built without GoogleTest and Google Benchmark;
#   - the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer;
#   - the same suite built for 32-bit x86 Linux (under qemu's user-mode
#     emulator where the kernel cannot start 32-bit programs);
#   - the Windows builds, their exes' manifest and version checked: the
#     32-bit one's unit and end-to-end tests, and the tool as a user runs it,
#     in a 32-bit Debian guest with a 32-bit wine (scripts/win32_guest.sh,
#     the guest built once into /var/cache/win32-guest); the 64-bit one's
#     under wine;
#   - the packages: a Debian package (checked with lintian) and a Windows
#     zip, built and checked;
#   - the merge fuzzer, for FUZZ_SECONDS (default 60).
# Installs what a fresh machine lacks (as root, with apt-get).
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
have() { dpkg -s "$1" >/dev/null 2>&1; }
for pkg in cmake g++ clang libclang-rt-14-dev libgtest-dev googletest \
           libbenchmark-dev util-linux e2fsprogs g++-multilib qemu-user-static \
           g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine64 \
           unzip acl attr lintian strace libcap2-bin btrfs-progs dosfstools git \
           pre-commit clang-format; do
  have "$pkg" || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  # Another install under way (unattended upgrades, another build) holds
  # the package manager's lock: wait for it, up to 10 minutes.
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
    install -y -qq "${need[@]}"
fi

# Each step says when it began, in seconds since the start.
step() { echo; echo "=== $* (at ${SECONDS} s)"; }

step "style"
scripts/check_style.sh
step "tests"
cmake --workflow --preset test
step "the example, as on a machine without the test libraries"
rm -rf build/no-test-libs
cmake -S . -B build/no-test-libs -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
cmake --build build/no-test-libs --target run-example | grep -x 'about.html Ok'
step "tests with sanitizers"
cmake --workflow --preset asan
step "tests, 32-bit Linux"
cmake --workflow --preset linux-x86
step "Windows, 32-bit build"
cmake --workflow --preset windows-x86
# Each exe carries its manifest (resource type 24) and version (type 16);
# the 32-bit one may use memory past 2 GB.
exe_headers() {
  local h
  h=$("$1-w64-mingw32-objdump" -p "build/$2/plexa.exe")
  grep -qE '^[0-9a-f]+ +Entry: ID: 0x000018,' <<<"$h" &&
    grep -qE '^[0-9a-f]+ +Entry: ID: 0x000010,' <<<"$h" &&
    grep -q longPathAware "build/$2/plexa.exe" &&
    grep -q asInvoker "build/$2/plexa.exe" &&
    { [ "$1" != i686 ] || grep -q 'large address aware' <<<"$h"; } ||
    { echo "build/$2/plexa.exe lacks its manifest, version or large addresses"; exit 1; }
}
exe_headers i686 windows-x86
step "Windows, 32-bit tests in a 32-bit guest"
scripts/win32_guest.sh build/windows-x86
step "Windows, 64-bit build and tests under wine"
export WINEDEBUG=-all
cmake --workflow --preset windows-x64
exe_headers x86_64 windows-x64

step "packages"
rm -f build/default/plexa_*.deb build/windows-x86/plexa-*.zip
(cd build/default && cpack -G DEB >/dev/null && dpkg -c plexa_*.deb) |
  grep -cE '/usr/bin/plexa$|/man1/plexa\.1\.gz$|/doc/plexa/(copyright|doc/writing\.md)$' |
  grep -qx 4 || { echo "bad Debian package"; exit 1; }
# Debian's package checker; any error fails the run.
lintian --fail-on error --allow-root build/default/plexa_*.deb
(cd build/windows-x86 && cpack -G ZIP >/dev/null && unzip -l plexa-*.zip) |
  grep -cE ' (plexa\.exe|README\.md|LICENSE)$' | grep -qx 3 || { echo "bad Windows zip"; exit 1; }
echo "packages built"

step "fuzzing the merge"
cmake --workflow --preset fuzz
# New inputs go to a scratch folder; the seed corpus in the repository stays.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
build/fuzz/plexa_merge_fuzzer -max_total_time="${FUZZ_SECONDS:-60}" \
  -dict=fuzz/merge.dict -print_final_stats=1 -artifact_prefix="$scratch/" \
  "$scratch" fuzz/corpus > "$scratch/log" 2>&1 || status=$?
grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)|ERROR|SUMMARY' "$scratch/log" || true
if [ "$status" -ne 0 ]; then
  echo "the fuzzer found a fault:"
  tail -40 "$scratch/log"
  exit 1
fi
echo "fuzzing passed"
echo "=== all done in ${SECONDS} s"
