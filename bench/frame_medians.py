#!/usr/bin/env python3
"""Frames of several builds of the module side by side, as medians.

    bench/frame_medians.py [--runs N] [--max-entries N] [--rounds N] [--cpu C]
                           [--wine] BENCH MODULE...

Runs BENCH (kivcam-frame-bench, or with --wine kivcam-frame-bench.exe under
Wine) once per module in turn, N times over (5 unless told), so that a slower
stretch of a loaded machine meets every module alike, and prints for each row
of the frame table (entries, names, hit or miss, how the trivial host stores
the name) each module's median trivial floor, frame and ratio. With --cpu the
runs are pinned to that core (taskset). The floods are left out.
"""
import argparse
import collections
import os
import re
import statistics
import subprocess
import sys

ROW = re.compile(r"\s*(\d+)\s+(short|47-byte, 40 shared)\s+(hit|miss)\s+(wide copy|byte stores)"
                 r"\s+([\d.]+) ns\s+([\d.]+) ns\s+([\d.]+)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--max-entries", default="1048576")
    parser.add_argument("--rounds", default="9")
    parser.add_argument("--cpu")
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("bench")
    parser.add_argument("modules", nargs="+")
    args = parser.parse_args()
    prefix = (["taskset", "-c", args.cpu] if args.cpu else []) + (["wine"] if args.wine else [])
    figures = collections.defaultdict(list)
    rows = []
    for _ in range(args.runs):
        for module in args.modules:
            run = subprocess.run(prefix + [args.bench, "--module", module, "--max-entries",
                                           args.max_entries, "--rounds", args.rounds,
                                           "--flood-entries", "0"],
                                 capture_output=True, text=True, check=False)
            if run.returncode != 0:
                sys.exit("frame_medians: %s with %s failed:\n%s" % (args.bench, module, run.stderr))
            for line in run.stdout.splitlines():
                match = ROW.match(line)
                if not match:
                    continue
                row = (int(match[1]), "short" if match[2] == "short" else "47 bytes", match[3],
                       "one copy" if match[4] == "wide copy" else "bytes")
                if row not in rows:
                    rows.append(row)
                figures[row, module].append(tuple(float(match[i]) for i in (5, 6, 7)))
    print("%9s  %-8s  %-4s  %-8s" % ("entries", "names", "", "stored") +
          "".join("  %26s" % os.path.basename(m)[-26:] for m in args.modules))
    for row in rows:
        cells = []
        for module in args.modules:
            values = figures[row, module]
            floor, frame, ratio = (statistics.median(v[i] for v in values) for i in range(3))
            cells.append("  %7.1f ns %7.1f ns %5.2f" % (floor, frame, ratio))
        print("%9d  %-8s  %-4s  %-8s" % row + "".join(cells))


if __name__ == "__main__":
    main()
