#!/usr/bin/env bash
# `kivcam-host check` and `run` of bench/floor_compare.sh's file by two
# builds (folders holding kivcam-host and KivCam.so), in alternating rounds
# with awk's parse of the same file, and the medians of each: elapsed and user
# time and the peak resident size, by /usr/bin/time.
#   bench/floor_rounds.sh OLD_BIN NEW_BIN [ROUNDS]
# Run bench/floor_compare.sh first: it makes the file and the game folder.
set -euo pipefail
cd "$(dirname "$0")/.."
old=$1
new=$2
rounds=${3:-7}
work=build/release/floor-compare
config=$work/game/modules/KivCam.txt
[ -f "$config" ] || { echo "no $config: run bench/floor_compare.sh first" >&2; exit 2; }
times=$(mktemp)
trap 'rm -f "$times"' EXIT
for _ in $(seq "$rounds"); do
  for build in old new; do
    bin=$old
    [ "$build" = new ] && bin=$new
    /usr/bin/time -f "$build check %e %U %M" "$bin/kivcam-host" check "$config" >/dev/null 2>>"$times"
    /usr/bin/time -f "$build run %e %U %M" "$bin/kivcam-host" run --root "$work/game" \
      >/dev/null 2>>"$times"
  done
  /usr/bin/time -f "awk parse %e %U %M" \
    awk '{ for (i = 1; i <= NF; i++) s += $i } END { print s }' "$config" >/dev/null 2>>"$times"
done
python3 - "$times" <<'PY'
import collections, statistics, sys
runs = collections.defaultdict(list)
for line in open(sys.argv[1]):
    fields = line.split()
    if len(fields) == 5:
        runs[(fields[0], fields[1])].append([float(f) for f in fields[2:]])
for (build, command), values in runs.items():
    elapsed, user, peak = (statistics.median(v[i] for v in values) for i in range(3))
    print(f"{build:3} {command:5} {elapsed:.3f} s  user {user:.3f} s  peak {peak / 1000:.0f} MB"
          f"  ({len(values)} runs)")
PY
