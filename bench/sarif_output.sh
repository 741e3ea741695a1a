#!/usr/bin/env bash
# What --sarif costs beside the check itself: `check --json` of a file of
# 1,000,000 entries beside `check --sarif` of it (the text report and the
# SARIF log), and beside `check --json --sarif` (the same JSON with the log
# beside it), in the release build, timed with hyperfine. Two files: a clean
# one, and one with a finding every 100 records, all of them kept
# (--max-errors 0, at most 10,000). The goal: --sarif within 1.5 times --json.
#   bench/sarif_output.sh [ENTRIES]
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-1000000}
cmake --preset release >/dev/null
cmake --build --preset release -j 8 >/dev/null
host=build/release/bin/kivcam-host
work=build/release/sarif-bench
mkdir -p "$work"
awk -v n="$n" 'BEGIN { print "num_: " n; print "posi:";
  for (i = 0; i < n; i++) printf "  \"Object %d\" 0.25 1.5 -%d.75\n", i, i % 7 }' >"$work/clean.txt"
awk -v n="$n" 'BEGIN { print "num_: " n; print "posi:";
  for (i = 0; i < n; i++) printf "  \"Object %d\" 0.25 %s -%d.75\n", i, i % 100 ? "1.5" : "1,5", i % 7 }' \
  >"$work/findings.txt"
ls -l "$work"/*.txt
for file in clean findings; do
  hyperfine -N -i --warmup 2 --runs 10 \
    "$host check --max-errors 0 --json $work/$file.txt" \
    "$host check --max-errors 0 --sarif $work/$file.sarif $work/$file.txt" \
    "$host check --max-errors 0 --json --sarif $work/$file.sarif $work/$file.txt"
done
