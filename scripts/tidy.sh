#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy's checks) over every C++ source of the native
# build, from its compile_commands.json; fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/native/compile_commands.json ] || cmake --preset native >/dev/null
mapfile -t sources < <(git ls-files --cached --others --exclude-standard '*.cpp' |
                       grep -E '^(plugin|camera|host|tests)/' | grep -v '^tests/broken/')
printf '%s\n' "${sources[@]}" |
  xargs -P "$(nproc)" -n 4 clang-tidy -p build/native --quiet \
    --extra-arg=-Wno-ignored-optimization-argument 2>/dev/null
echo "tidy: ${#sources[@]} files pass .clang-tidy"
