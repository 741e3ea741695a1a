#!/usr/bin/env bash
# Files of many "num_" lines whose counts alternate between 1 and a large one,
# with one "posi" after them, each beside a plain table of the same final size
# (one "num_" of that count and the same "posi"): `kivcam-host run` of each,
# placing one object, natively (release build) and the Win32 build under Wine,
# timed with hyperfine, peak memory by /usr/bin/time. The ratio of a file to
# its plain table is what its extra "num_" lines cost.
#   bench/count_alternation.sh [--no-wine]
set -euo pipefail
cd "$(dirname "$0")/.."
wine=yes
[ "${1:-}" = --no-wine ] && wine=no

cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
if [ "$wine" = yes ]; then
  cmake --preset win32 >/dev/null
  cmake --build --preset win32 >/dev/null
fi
work=build/release/count-alternation
rm -rf "$work"

# folder NAME LINES LOW HIGH: LINES "num_" lines alternating LOW and HIGH (the
# last one HIGH), then "posi:" with no records. LINES 1 is the plain table.
folder() {
  mkdir -p "$work/$1/modules"
  awk -v lines="$2" -v low="$3" -v high="$4" 'BEGIN {
    for (i = lines - 1; i >= 0; i--) print "num_: " (i % 2 == 0 ? high : low)
    print "posi:" }' >"$work/$1/modules/KivCam.txt"
}
folder alternating-250x1M 250 1 1000000
folder alternating-4000x1M 4000 1 1000000
folder plain-1M 1 1 1000000
folder alternating-40x7M 40 1 7000000
folder plain-7M 1 1 7000000
ls -l "$work"/*/modules/KivCam.txt

# compare LABEL PROGRAM...: hyperfine of each folder's run, the alternating
# files beside their plain tables, then the peak of each.
compare() {
  local label=$1
  shift
  echo "== $label"
  for pair in "alternating-250x1M alternating-4000x1M plain-1M" "alternating-40x7M plain-7M"; do
    local commands=()
    for name in $pair; do
      commands+=("$* run --root $work/$name --view Missing --quiet")
    done
    hyperfine -N --warmup 1 --runs 5 "${commands[@]}"
  done
  for name in alternating-250x1M alternating-4000x1M plain-1M alternating-40x7M plain-7M; do
    echo "$name: $(/usr/bin/time -f '%M KB peak' "$@" run --root "$work/$name" --view Missing \
      --quiet 2>&1 >/dev/null | tail -n 1)"
  done
}

compare native build/release/bin/kivcam-host
if [ "$wine" = yes ]; then
  # One wineserver kept alive, as bench/run.sh does: Wine's start-up is paid
  # once, not per run.
  export WINEPREFIX="$PWD/build/win32/wineprefix" WINEDEBUG=-all
  cmake/wine-boot.sh
  trap 'wineserver -k 2>/dev/null || true' EXIT
  compare "Win32 under Wine" wine build/win32/bin/kivcam-host.exe
fi
