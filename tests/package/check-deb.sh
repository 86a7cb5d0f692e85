#!/usr/bin/env bash
# Checks a built .deb without installing it: the files it carries, the dependencies
# dpkg-shlibdeps found, and that its binaries run from the unpacked tree.
#   tests/package/check-deb.sh PATH.deb VERSION
set -euo pipefail
deb="$1"
version="$2"
fail() { echo "check-deb: $*" >&2; exit 1; }

[[ $(dpkg-deb -f "$deb" Package) == quillora ]] || fail "package name"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "version is $(dpkg-deb -f "$deb" Version), not $version"

files="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)"
sizes="16 24 32 48 64 128 256 512"
expected="$( {
  printf '%s\n' ./usr/bin/quillora ./usr/bin/quillora-convert \
    ./usr/share/applications/app.quillora.desktop ./usr/share/metainfo/app.quillora.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/app.quillora.svg
  for n in $sizes; do echo "./usr/share/icons/hicolor/${n}x${n}/apps/app.quillora.png"; done
} | sort)"
[[ $files == "$expected" ]] || fail "unexpected contents:"$'\n'"$(diff <(echo "$expected") <(echo "$files") || true)"

# The libraries the binaries link, as dpkg-shlibdeps names their packages.
depends="$(dpkg-deb -f "$deb" Depends)"
names="$(sed -e 's/ *([^)]*)//g' -e 's/, */\n/g' <<<"$depends")"
for pkg in libc6 libstdc++6 libglib2.0-0 libgtk-4-1 libwebkitgtk-6.0-4 libzip4 libxml2 libgumbo1; do
  grep -qxF "$pkg" <<<"$names" || fail "Depends lacks $pkg: $depends"
done

unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
[[ $("$unpacked/usr/bin/quillora" --version) == "quillora $version" ]] || fail "quillora --version"
[[ $("$unpacked/usr/bin/quillora-convert" --version) == "quillora-convert $version" ]] || fail "quillora-convert --version"
printf '<p>packaged</p>' | "$unpacked/usr/bin/quillora-convert" --kind html - | grep -q packaged || fail "quillora-convert"
echo "check-deb: $deb is sound (Depends: $depends)"
