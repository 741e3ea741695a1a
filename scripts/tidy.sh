#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy's checks) over every C++ source of the module,
# the host, the tests and the benchmarks, from the native build's
# compile_commands.json, and over the fuzz targets from the fuzz build's (the
# native build has none); fails on any finding and on any file clang-tidy cannot
# process, and shows why. Of what clang-tidy writes to standard error only its
# "N warnings generated." tallies are left out.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/native/compile_commands.json ] || cmake --preset native >/dev/null
[ -f build/fuzz/compile_commands.json ] || cmake --preset fuzz >/dev/null

list() { git ls-files --cached --others --exclude-standard '*.cpp' | grep -E "$1"; }
# The Win32 build's own files (x_win32.cpp, the i386 thunk) are not in the
# native build: their counterparts (x_posix.cpp, x_x86_64.cpp) are.
mapfile -t sources < <(list '^(plugin|camera|host|tests|bench)/' | grep -v '^tests/broken/' |
  grep -Ev '_(win32|i386)\.cpp$')
mapfile -t fuzz_sources < <(list '^fuzz/')

status=0
run() {
  local database=$1
  shift
  printf '%s\n' "$@" |
    xargs -P "$(nproc)" -n 1 clang-tidy -p "$database" --quiet \
      --extra-arg=-Wno-ignored-optimization-argument \
      2> >(grep -Ev '^[0-9]* ?warnings? (and [0-9]+ errors? )?generated\.$' >&2) ||
    status=1
}
run build/native "${sources[@]}"
run build/fuzz "${fuzz_sources[@]}"
wait
if [ "$status" -ne 0 ]; then
  echo "tidy: findings or errors above" >&2
  exit 1
fi
echo "tidy: $((${#sources[@]} + ${#fuzz_sources[@]})) files pass .clang-tidy"
