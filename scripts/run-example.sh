#!/usr/bin/env bash
# The main job: builds KivCam.dll and kivcam-host.exe for Win32 and replays the
# bundled example (examples/modules/KivCam.txt, examples/session.txt) through
# the DLL under Wine, printing one row per frame.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target KivCam kivcam-host >/dev/null
export WINEPREFIX="$PWD/build/win32/wineprefix" WINEDEBUG=-all
cmake/wine-boot.sh
exec cmake/wine-run.sh build/win32/bin/kivcam-host.exe run --root examples \
  --session examples/session.txt "$@"
