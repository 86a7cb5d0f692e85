#!/usr/bin/env bash
# Installs what is missing, builds Quillora and starts it; arguments are files to open.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DQUILLORA_TESTING=OFF >/dev/null
cmake --build "$root/build" -j"$(nproc)"
# The icon and desktop entry are looked up where installed files live; a staged install in
# the build folder lets the window and the About dialog show the icon before a real install.
cmake --install "$root/build" --prefix "$root/build/stage" >/dev/null
export XDG_DATA_DIRS="$root/build/stage/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
exec "$root/build/quillora" "$@"
