#!/usr/bin/env bash
# Installs what building, running and testing Quillora needs on Debian 12: the system
# packages (only those missing) and the page's npm packages from package-lock.json.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  g++ cmake pkg-config libgtk-4-dev libwebkitgtk-6.0-dev libzip-dev libxml2-dev libgumbo-dev
  libglib2.0-dev-bin nlohmann-json3-dev libgtest-dev libgmock-dev nodejs npm librsvg2-bin
  # package
  dpkg-dev file
  # run
  fonts-noto-cjk git dbus dbus-x11 xdg-utils
  # tests
  xvfb xauth webkit2gtk-driver xdotool xclip imagemagick pandoc zip unzip clang libclang-rt-14-dev time python3
  x11-utils libglib2.0-bin desktop-file-utils appstream
  poppler-utils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node.js and npm may come from elsewhere than Debian; do not replace a working pair.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi
if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

if [[ ! -d node_modules ]] || [[ package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --no-audit --no-fund
fi
