#!/usr/bin/env bash
# Builds the Debian package of Quillora: a release build (no test commands) in build-deb,
# packed by CPack with its dependencies read from the binaries by dpkg-shlibdeps.
# Prints the path of the .deb on its last line.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/install-deps.sh

out=build-deb
cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=Release -DQUILLORA_TESTING=OFF >/dev/null
cmake --build "$out" -j"$(nproc)"
rm -rf "$out/package"
(cd "$out" && cpack -G DEB -B package >/dev/null)
ls "$root/$out"/package/quillora_*.deb
