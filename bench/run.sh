#!/usr/bin/env bash
# Reproduces the figures of docs/performance.md: the Google Benchmark programs
# (release build), frames beside both floors (the name written at once and a
# byte at a time) and frames of names chosen to collide, natively and of the Win32 module
# under Wine (kivcam-frame-bench), `kivcam-host run` beside a plain parse of
# the same file at 1,000, 100,000 and 1,000,000 entries (hyperfine, and
# /usr/bin/time -v for peak memory), `kivcam-host run` of the example, and
# bench/count_alternation.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release
cmake --preset win32 >/dev/null
cmake --build --preset win32

lscpu | grep -E '^(Model name|CPU\(s\))'
build/release/bin/kivcam-bench "$@"
build/release/bin/kivcam-frame-bench

# One wineserver kept alive, as the test script does: Wine's own start-up is
# then paid once, not per run.
export WINEPREFIX="$PWD/build/win32/wineprefix" WINEDEBUG=-all
cmake/wine-boot.sh
trap 'wineserver -k 2>/dev/null || true' EXIT
wine build/win32/bin/kivcam-frame-bench.exe

# Generated game folders: N entries with short names, and a session of three
# frames (the first entry, the last, a miss).
runs="build/release/run-bench"
for n in 1000 100000 1000000; do
  mkdir -p "$runs/$n/modules"
  awk -v n="$n" 'BEGIN { print "num_: " n; print "posi:";
    for (i = 0; i < n; i++) printf "  \"Object %d\" 0.25 1.5 -%d.75\n", i, i % 7 }' \
    >"$runs/$n/modules/KivCam.txt"
  printf 'view "Object 0" 0 10 0 5 1.5 0 0\nview "Object %d" 90 0 0 0 0.8 0.2 0\nview Missing 0 0 0 0 1 0 0\n' \
    $((n - 1)) >"$runs/$n/session.txt"
  ls -l "$runs/$n/modules/KivCam.txt"
  hyperfine -N --warmup 2 --runs 10 \
    "build/release/bin/kivcam-host run --root $runs/$n" \
    "build/release/bin/kivcam-parse-file $runs/$n/modules/KivCam.txt"
  for command in "build/release/bin/kivcam-host run --root $runs/$n" \
                 "build/release/bin/kivcam-parse-file $runs/$n/modules/KivCam.txt"; do
    echo "$command: $(/usr/bin/time -v $command 2>&1 >/dev/null | grep 'Maximum resident')"
  done
done

hyperfine -N --warmup 5 --runs 50 'build/release/bin/kivcam-host run'
hyperfine --warmup 3 --runs 20 'wine build/win32/bin/kivcam-host.exe run'
ls -l build/win32/bin/KivCam.dll

# Files of many "num_" lines beside plain tables of their final size, natively
# and under Wine.
bench/count_alternation.sh
