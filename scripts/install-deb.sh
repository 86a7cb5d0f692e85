#!/usr/bin/env bash
# Builds the Debian package, installs it with apt (which brings in its dependencies) and
# checks that the installed program starts: --version, then a window on a virtual display
# that is asked to quit again. Meant for a clean Debian 12 machine; needs root or sudo.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
deb="$("$root/scripts/package-deb.sh" | tail -n 1)"

SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO="sudo"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb"

echo "== installed: $(quillora --version), $(quillora-convert --version)"
[[ $(command -v quillora) == /usr/bin/quillora ]]

# Start it as a desktop session would, with a throw-away HOME, and wait for its window.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/run"
HOME="$scratch" XDG_RUNTIME_DIR="$scratch/run" GDK_BACKEND=x11 GSK_RENDERER=cairo NO_AT_BRIDGE=1 \
  xvfb-run -a dbus-run-session -- bash -c '
    quillora >/dev/null 2>&1 &
    app=$!
    for _ in $(seq 100); do
      xdotool search --onlyvisible --class "^app\.quillora$" >/dev/null 2>&1 && break
      sleep 0.2
    done
    if ! xdotool search --onlyvisible --class "^app\.quillora$" >/dev/null 2>&1; then
      echo "the installed quillora showed no window" >&2; kill "$app"; exit 1
    fi
    gdbus call --session --dest app.quillora --object-path /app/quillora \
      --method org.gtk.Actions.Activate quit "[]" "{}" >/dev/null
    wait "$app"'
echo "== the installed quillora started and quit"
