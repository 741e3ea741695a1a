#!/usr/bin/env bash
# `kivcam-host check` and `run` of a 1,000,000-entry file beside the least a
# reader of it can do: awk splitting every line into fields and adding them
# up (each field converted), and bench/minimal_parse.c (tokens as the host
# splits them, each number converted with strtod); then a session of
# 5,000,000 views, with the frame table, as JSON lines and with --quiet.
# hyperfine (alternating runs of each command) for the times, /usr/bin/time
# for the peak resident size.
#   bench/floor_compare.sh [ENTRIES [VIEWS]]
set -euo pipefail
cd "$(dirname "$0")/.."
entries=${1:-1000000}
views=${2:-5000000}
cmake --preset release >/dev/null
cmake --build --preset release -j 4 >/dev/null
bin=build/release/bin
work=build/release/floor-compare
mkdir -p "$work/game/modules"
cc -O2 -o "$work/minimal-parse" bench/minimal_parse.c

config="$work/game/modules/KivCam.txt"
awk -v n="$entries" 'BEGIN { print "num_: " n; print "posi:";
  for (i = 0; i < n; i++) printf "  \"Object %d\" 0.25 1.5 -%d.75\n", i, i % 7 }' >"$config"
printf 'view "Object 0" 0 10 0 5 1.5 0 0\nview "Object %d" 90 0 0 0 0.8 0.2 0\nview Missing 0 0 0 0 1 0 0\n' \
  $((entries - 1)) >"$work/game/session.txt"
ls -l "$config"

awk_parse="awk '{ for (i = 1; i <= NF; i++) s += \$i } END { print s }' $config"
hyperfine --warmup 2 --runs 10 -N \
  "$bin/kivcam-host check $config" \
  "$bin/kivcam-host run --root $work/game" \
  "$work/minimal-parse $config"
hyperfine --warmup 2 --runs 10 "$awk_parse"
for command in "$bin/kivcam-host check $config" "$bin/kivcam-host run --root $work/game" \
               "$work/minimal-parse $config" "$awk_parse"; do
  echo "$command: $(/usr/bin/time -f '%M KB peak' sh -c "$command" 2>&1 >/dev/null | tail -n 1)"
done

# The session: each output, and --quiet (the replay alone).
awk -v n="$views" 'BEGIN { for (i = 0; i < n; i++) print "view \"Object 5\" 0  0 0 0  1 0 0" }' \
  >"$work/views.txt"
for options in "" "--json" "--quiet"; do
  command="$bin/kivcam-host run --root $work/game --session $work/views.txt $options"
  /usr/bin/time -f "run $options: %e s, %M KB peak" $command >/dev/null
done
rm -f "$work/views.txt"
