#!/usr/bin/env bash
# Runs every test: installs what is missing, then builds and tests the native
# build, the Win32 build under Wine, and the sanitized native build; runs the
# native test programs under valgrind, each fuzz target for a bounded time, and
# the benchmarks once briefly (for figures, see docs/performance.md).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

run_preset() {
  local preset=$1
  echo "== $preset: configure, build, test"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
}

run_preset native

# One wineserver for the whole Win32 run, brought up before any test and
# detached from ctest's pipes: every Wine start then costs little.
export WINEPREFIX="$PWD/build/win32/wineprefix" WINEDEBUG=-all
cmake/wine-boot.sh
trap 'wineserver -k 2>/dev/null || true' EXIT
run_preset win32

run_preset asan

# Memcheck over the native test programs. The allocation test is left out: it
# counts calls into the C allocator, which valgrind replaces with its own.
echo "== valgrind: native test programs"
for program in build/native/bin/kivcam-*tests; do
  case "$(basename "$program")" in
    kivcam-allocation-tests) continue ;;
  esac
  echo "-- $program"
  # GoogleTest's own banner says nothing about the run: only the results show.
  valgrind -q --error-exitcode=1 --leak-check=full "$program" --gtest_brief=1 |
    { grep -v '^Running main() from ' || true; }
done

# Each fuzz target for a minute (KIVCAM_FUZZ_SECONDS), from the seeds in fuzz/corpus and what earlier
# runs found (build/fuzz/corpus). A crash stops the script and leaves the input
# in build/fuzz/ for a regression test.
fuzz_targets=(fuzz_config fuzz_session fuzz_check fuzz_session_reader fuzz_json)
fuzz_seconds=${KIVCAM_FUZZ_SECONDS:-60}
echo "== fuzz: configure, build, then each of the ${#fuzz_targets[@]} targets for" \
  "$fuzz_seconds s (about $(((${#fuzz_targets[@]} * fuzz_seconds + 59) / 60)) min;" \
  "KIVCAM_FUZZ_SECONDS=N sets the seconds)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
for target in "${fuzz_targets[@]}"; do
  echo "-- $target"
  mkdir -p "build/fuzz/corpus/$target"
  "build/fuzz/bin/$target" -max_total_time="$fuzz_seconds" -timeout=20 \
    -print_final_stats=1 -artifact_prefix=build/fuzz/ \
    "build/fuzz/corpus/$target" "fuzz/corpus/$target" 2>"build/fuzz/$target.log" ||
    { tail -n 60 "build/fuzz/$target.log"; exit 1; }
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "build/fuzz/$target.log"
done

# The benchmarks must build and run; a brief run catches a crash, not a figure.
echo "== release: build, brief benchmark run"
cmake --preset release >/dev/null
cmake --build --preset release
# The benchmark library warns on stderr that it was built for debugging (as
# Debian builds it), which the user cannot act on: its stderr is shown only
# when the run fails.
build/release/bin/kivcam-bench --benchmark_min_time=0.001 >/dev/null 2>build/release/bench.log ||
  { cat build/release/bench.log; exit 1; }

echo "== all tests passed"
