#!/usr/bin/env bash
# Makes docs/watch-loop.png, the guide's picture of a watch: the editor, the
# terminal and the browser side by side, after one saved edit. The example
# game folder is copied, `run --watch --html` started on it with the native
# build, Red Car's offset raised from 1.20 to 2.70 as an editor saves it, and
# the three panes composed on one page that headless Chromium renders.
# Usage: scripts/watch-picture.sh [BUILD_DIR]   (default build/native)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build/native}
host=$root/$build/bin/kivcam-host
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
cp -r examples "$work/game"
cp "$root/$build/bin/KivCam.so" "$work/"
cd "$work"
browse() {
  timeout 120 chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --no-first-run \
    --user-data-dir="$work/profile" "$@" >/dev/null 2>&1
}

"$host" run --module KivCam.so --root game --watch --html game/placements.html > >(cat >out.txt) 2>err.txt &
pid=$!
until [ -s game/placements.html ]; do sleep 0.1; done
sed 's/"Red Car"           0.00  1.20  -0.35/"Red Car"           0.00  2.70  -0.35/' \
  game/modules/KivCam.txt >game/modules/KivCam.txt.new
mv game/modules/KivCam.txt.new game/modules/KivCam.txt
until grep -q '^== .* changed ==$' out.txt && grep -q '^8 frames' <(sed -n '/changed ==$/,$p' out.txt); do
  sleep 0.1
done
kill -INT "$pid"
wait "$pid"
browse --window-size=900,1150 --screenshot="$work/browser.png" "file://$work/game/placements.html"

escape() { sed 's/&/\&amp;/g; s/</\&lt;/g; s/>/\&gt;/g'; }
status=$(grep '^== .* changed ==$' out.txt | tail -1 | sed 's/^== \(.*\) ==$/\1/')
{
  cat <<'HEAD'
<!DOCTYPE html><html><head><meta charset="utf-8"><style>
body { margin: 0; background: #d8dbe0; font: 13px sans-serif; display: flex; gap: 12px;
       padding: 12px; align-items: flex-start; }
.pane { background: #fff; border-radius: 6px; box-shadow: 0 2px 8px #0004; overflow: hidden; }
.bar { background: #3b4252; color: #eceff4; padding: 6px 10px; font-weight: bold; }
pre { margin: 0; padding: 10px; font: 12px/1.45 "DejaVu Sans Mono", monospace; }
.editor pre .hit { background: #fff3b0; }
.editor pre .n { color: #999; }
.terminal pre { background: #1e1f24; color: #d8dee9; }
.terminal .status { color: #a3be8c; }
.browser img { display: block; width: 640px; }
</style></head><body>
HEAD
  echo '<div class="pane editor"><div class="bar">editor: game/modules/KivCam.txt (saved)</div><pre>'
  n=0
  while IFS= read -r line; do
    n=$((n + 1))
    text=$(printf '%s' "$line" | escape)
    if [[ $line == *'"Red Car"'* ]]; then
      printf '<span class="hit"><span class="n">%2d</span>  %s</span>\n' "$n" "$text"
    else
      printf '<span class="n">%2d</span>  %s\n' "$n" "$text"
    fi
  done <game/modules/KivCam.txt
  echo '</pre></div>'
  echo '<div class="pane terminal"><div class="bar">terminal: kivcam-host run --watch --html placements.html</div><pre>'
  printf '<span class="status">[%s (Ctrl-C ends the watch)]</span>\n' "$(printf '%s' "$status" | escape)"
  sed -n '/changed ==$/,$p' out.txt | tail -n +2 | escape
  echo '</pre></div>'
  echo '<div class="pane browser"><div class="bar">browser: placements.html (follows each save)</div>'
  echo '<img src="browser.png" alt=""></div>'
  echo '</body></html>'
} >loop.html
browse --window-size=1870,860 --screenshot="$root/docs/watch-loop.png" "file://$work/loop.html"
echo "watch-picture: docs/watch-loop.png"
