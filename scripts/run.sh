#!/usr/bin/env bash
# Installs what is missing, builds Quillora and starts it; arguments are files to open.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DQUILLORA_TESTING=OFF >/dev/null
cmake --build "$root/build" -j"$(nproc)"
exec "$root/build/quillora" "$@"
