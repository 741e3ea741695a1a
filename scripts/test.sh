#!/usr/bin/env bash
# Runs every test: installs what is missing, then builds and tests the native
# build, the Win32 build under Wine, and the sanitized native build.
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

# One wineserver for the whole Win32 run: every Wine start then costs little.
export WINEPREFIX="$PWD/build/win32/wineprefix" WINEDEBUG=-all
mkdir -p build/win32
wineserver -p 120 2>/dev/null || true
trap 'wineserver -k 2>/dev/null || true' EXIT
run_preset win32

run_preset asan

echo "== all tests passed"
