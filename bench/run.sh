#!/usr/bin/env bash
# Reproduces the figures of docs/performance.md: the Google Benchmark programs
# (release build), then `kivcam-host run` of the bundled example as a whole
# program, natively and under Wine, timed with hyperfine.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release
cmake --preset win32 >/dev/null
cmake --build --preset win32

lscpu | grep -E '^(Model name|CPU\(s\))'
build/release/bin/kivcam-bench "$@"

# One wineserver kept alive, as the test script does: Wine's own start-up is
# then paid once, not per run.
export WINEPREFIX="$PWD/build/win32/wineprefix" WINEDEBUG=-all
cmake/wine-boot.sh
trap 'wineserver -k 2>/dev/null || true' EXIT
hyperfine -N --warmup 5 --runs 50 'build/release/bin/kivcam-host run'
hyperfine --warmup 3 --runs 20 'wine build/win32/bin/kivcam-host.exe run'
ls -l build/win32/bin/KivCam.dll
