#!/usr/bin/env bash
# The worst inputs kivcam-host is known to meet, generated at two sizes (the
# second four times the first), each given to `check` and to `run` (as the game
# folder's modules/KivCam.txt, or as the session) in the release build: the
# wall time and the peak resident size (/usr/bin/time's maximum RSS), and the
# peak above that of an empty file, per byte of input. Time that grows four
# times with the input is linear; the per-byte figure is the memory multiple.
#   bench/hostile_inputs.sh [MEGABYTES [native|win32 [KIND...]]]
# MEGABYTES is the smaller size (default 8); win32 measures the Win32 build
# under Wine; KINDs pick some of the inputs (default: all).
set -euo pipefail
cd "$(dirname "$0")/.."
small_mb=${1:-8}
build=${2:-native}
shift $(($# > 2 ? 2 : $#))
kinds=${*:-records one-line quotes bad-reals quote-then-entry counts keys views long-line}

if [ "$build" = win32 ]; then
  cmake --preset win32 >/dev/null
  cmake --build --preset win32 -j 4 >/dev/null
  export WINEPREFIX="$PWD/build/win32/wineprefix" WINEDEBUG=-all
  cmake/wine-boot.sh
  trap 'wineserver -k 2>/dev/null || true' EXIT
  host=(wine build/win32/bin/kivcam-host.exe)
  work=build/win32/hostile-inputs
else
  cmake --preset release >/dev/null
  cmake --build --preset release -j 4 >/dev/null
  host=(build/release/bin/kivcam-host)
  work=build/release/hostile-inputs
fi
rm -rf "$work"
mkdir -p "$work/root/modules"
echo 'view "Object 5" 0  0 0 0  1 0 0' >"$work/session.txt"

# generate KIND BYTES FILE: about BYTES bytes of the input KIND.
generate() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
kind, size, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(path, 'w', newline='') as f:
    if kind == 'records':        # name and three reals a line, one posi
        line = '  "Object %07d" 0.125 1.25 -0.375\n'
        n = size // len(line % 0)
        f.write('num_: %d\nposi:\n' % n)
        f.writelines(line % i for i in range(n))
    elif kind == 'one-line':     # one line of values
        n = size // 2
        f.write('num_: 1\nposi: ' + '1 ' * n + '\n')
    elif kind == 'quotes':       # a lone quote a line: a syntax error each
        f.write('num_: 1\nposi:\n' + '"\n' * (size // 2))
    elif kind == 'bad-reals':    # records whose reals are not numbers
        n = size // 8
        f.write('num_: %d\nposi:\n' % n + 'n x y z\n' * n)
    elif kind == 'quote-then-entry':  # a quote error before an entry's header
        n = size // 28
        f.write('"q"x abcd: 1 2 3 4 5 6 7 8\n' * n)
    elif kind == 'counts':       # num_ lines alternating 1 and 1000000, one posi
        n = size // 11
        f.writelines('num_: %d\n' % (1000000 if (n - i) % 2 else 1) for i in range(n))
        f.write('posi:\n')
    elif kind == 'keys':         # a session of key presses
        f.write('key right\n' * (size // 10))
    elif kind == 'views':        # a session of views
        line = 'view "Object 5" 0  0 0 0  1 0 0\n'
        f.write(line * (size // len(line)))
    elif kind == 'long-line':    # a session of one view and values after it
        f.write('view "Object 5" 0  0 0 0  1 0 0' + ' 1' * (size // 2) + '\n')
PY
}

# measure COMMAND...: prints "seconds peak-KB" of one run.
measure() {
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/time.txt"  # after a line on a non-zero exit status
}

: >"$work/empty.txt"
cp "$work/empty.txt" "$work/root/modules/KivCam.txt"
read -r _ check_floor < <(measure "${host[@]}" check "$work/empty.txt")
read -r _ run_floor < <(measure "${host[@]}" run --root "$work/root" --session "$work/session.txt")

printf '%-17s %9s  %8s %9s %7s  %8s %9s %7s\n' input bytes check-s check-MB B/byte run-s run-MB B/byte
# shellcheck disable=SC2086
for kind in $kinds; do
  for mb in "$small_mb" $((small_mb * 4)); do
    file="$work/$kind.txt"
    generate "$kind" $((mb * 1000000)) "$file"
    bytes=$(stat -c %s "$file")
    if [ "$kind" = keys ] || [ "$kind" = views ] || [ "$kind" = long-line ]; then
      check="- - -"
      cp "$work/empty.txt" "$work/root/modules/KivCam.txt"
      read -r rs rk < <(measure "${host[@]}" run --root "$work/root" --session "$file")
    else
      read -r cs ck < <(measure "${host[@]}" check "$file")
      check="$cs $(awk -v k="$ck" 'BEGIN{printf "%.1f", k/1024}') $(awk -v k="$ck" -v f="$check_floor" -v b="$bytes" 'BEGIN{printf "%.2f", (k-f)*1024/b}')"
      cp "$file" "$work/root/modules/KivCam.txt"
      read -r rs rk < <(measure "${host[@]}" run --root "$work/root" --session "$work/session.txt")
    fi
    run="$rs $(awk -v k="$rk" 'BEGIN{printf "%.1f", k/1024}') $(awk -v k="$rk" -v f="$run_floor" -v b="$bytes" 'BEGIN{printf "%.2f", (k-f)*1024/b}')"
    # shellcheck disable=SC2086
    printf '%-17s %9s  %8s %9s %7s  %8s %9s %7s\n' "$kind" "$bytes" $check $run
  done
done
