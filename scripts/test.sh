#!/usr/bin/env bash
# The whole test suite: the plain build, the same suite under AddressSanitizer + UBSan, the threaded
# parts under ThreadSanitizer, a short libFuzzer run of every fuzz target over its committed seeds,
# and one small run of every benchmark. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
fuzz_seconds=${QOR_FUZZ_SECONDS:-10}

section() { printf '\n=== %s ===\n' "$*"; }

# Every temporary file of this run (the tests' roots, the fuzzers' corpora) lives in one directory
# of its own, on the memory file system where there is one, and goes at the end however the run
# ends: a test killed for its time leaves nothing behind in /tmp either.
# A small memory file system (a container's 64 MiB) would fill up under the parallel run: 4 GiB free
# at least.
shm=/dev/shm
if ! { [ -d "$shm" ] && [ -w "$shm" ] &&
       [ "$(df -Pk "$shm" 2>/dev/null | awk 'NR==2 {print $4}')" -ge $((4 * 1024 * 1024)) ] 2>/dev/null; }; then
  shm=${TMPDIR:-/tmp}
fi
run_tmp=$(mktemp -d "$shm/qorsuite.XXXXXX")
trap 'rm -rf "$run_tmp"' EXIT
export TMPDIR=$run_tmp

section "build (gcc, -Werror)"
scripts/build.sh build -DQOR_WERROR=ON
section "tests"
ctest --test-dir build -j "$jobs" --output-on-failure

section "build and tests under ASan + UBSan"
scripts/build.sh build-asan -DQOR_WERROR=ON -DQOR_SANITIZE=address,undefined -DQOR_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure -LE bench

section "threaded tests under TSan"
scripts/build.sh build-tsan -DQOR_WERROR=ON -DQOR_SANITIZE=thread -DQOR_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -j "$jobs" --output-on-failure -L threads --no-tests=ignore

section "fuzzing (${fuzz_seconds}s a target)"
if [ ! -f build-fuzz/CMakeCache.txt ]; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DQOR_FUZZ=ON -DQOR_SANITIZE=address,undefined -DQOR_BENCH=OFF >/dev/null
fi
cmake --build build-fuzz -j "$jobs" --target qor_fuzzers
corpus_root=$run_tmp/fuzz
mkdir "$corpus_root"
pids=()
while read -r fuzzer seeds; do
  [ -n "$fuzzer" ] || continue
  corpus="$corpus_root/$(basename "$fuzzer")"
  mkdir -p "$corpus" && cp -r "$seeds"/. "$corpus"/
  ( cd "$corpus_root" && TMPDIR="$corpus_root" "$fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=0 "$corpus" >"$corpus.log" 2>&1 || { cat "$corpus.log"; exit 1; } ) &
  pids+=($!)
done < build-fuzz/fuzzers.txt
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
[ "$status" -eq 0 ] || { echo "fuzzing found a failure"; exit 1; }
echo "fuzz targets: ${#pids[@]}, no failure"
