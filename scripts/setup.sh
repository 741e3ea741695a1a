#!/usr/bin/env bash
# Makes sure the toolchains and libraries the build and tests need are here:
# installs what is missing from Debian's packages when run as root, and says
# plainly what to install otherwise; then the npm tools of tools/sarif (the
# SARIF Multitool that the tests validate SARIF logs with), as its
# package-lock.json pins them.
set -euo pipefail
cd "$(dirname "$0")/.."

# The npm tools, installed in the project (tools/sarif/node_modules) unless
# the Multitool there is the version package.json names.
install_npm_tools() {
  local wanted installed=""
  wanted=$(sed -n 's/.*"@microsoft\/sarif-multitool": "\(.*\)".*/\1/p' tools/sarif/package.json)
  local manifest=tools/sarif/node_modules/@microsoft/sarif-multitool/package.json
  [ -f "$manifest" ] && installed=$(sed -n 's/^[[:space:]]*"version": "\(.*\)".*/\1/p' "$manifest" | head -1)
  if [ "$installed" = "$wanted" ] && [ -x tools/sarif/node_modules/.bin/sarif-multitool ]; then
    return 0
  fi
  if ! command -v npm >/dev/null; then
    echo "setup: npm is missing (Debian's npm package brings it)" >&2
    exit 1
  fi
  npm ci --prefix tools/sarif --no-audit --no-fund --loglevel=error >&2
  echo "setup: installed the npm tools of tools/sarif (SARIF Multitool $wanted)" >&2
}

packages=(
  cmake g++ clang libclang-rt-14-dev lld make clang-format clang-tidy
  libgtest-dev libgmock-dev googletest libbenchmark-dev nlohmann-json3-dev libcli11-dev
  g++-mingw-w64-i686-posix
  wine wine32:i386
  valgrind gdb zip unzip hyperfine tmux bubblewrap
  chromium fonts-dejavu-core
  nodejs
  neovim
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
# Debian's nodejs comes without npm, NodeSource's with it: npm's package only
# when there is no npm.
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -eq 0 ]; then
  install_npm_tools
  exit 0
fi

echo "setup: missing packages: ${missing[*]}" >&2
if [ "$(id -u)" -ne 0 ]; then
  echo "setup: run as root, or install them yourself:" >&2
  echo "  sudo dpkg --add-architecture i386 && sudo apt-get update" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: installed ${missing[*]}" >&2
install_npm_tools
