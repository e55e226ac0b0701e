#!/usr/bin/env bash
# Gives tests the desktop entries that real Debian packages install, without installing anything:
# each package's .deb alone (no dependencies) is fetched with `apt-get download` into a cache
# folder outside the clone, and only its usr/share/applications/ is unpacked from it.
#   scripts/fetch-desktop-entries.sh OUTPUT PACKAGE...
# OUTPUT becomes an applications folder holding every named package's entries (subfolders kept,
# as desktop-file ids depend on them); it is replaced whole, and only once every package was had,
# so a test never sees half of the set. The cache is $OSTREL_DEB_CACHE, else
# ${XDG_CACHE_HOME:-~/.cache}/ostrel-test/debs; a package already there is not fetched again.
# Exits non-zero, leaving OUTPUT as it was, when a package cannot be had (no network, no such
# package): the tests that read OUTPUT then skip.
set -euo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: $0 OUTPUT PACKAGE..." >&2
  exit 2
fi
output=$1
shift
cache=${OSTREL_DEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ostrel-test/debs}
mkdir -p "$cache"

sudo_cmd=()
if [[ $(id -u) -ne 0 ]] && command -v sudo >/dev/null; then
  sudo_cmd=(sudo)
fi
refreshed=no

# The cached .deb of a package (the newest version there), or nothing.
cached() {
  find "$cache" -maxdepth 1 -name "${1}_*.deb" | sort -V | tail -n 1
}

fetch() {
  local package=$1
  [[ -n $(cached "$package") ]] && return 0
  # A fresh machine may have no package lists yet: read them once, then try again.
  if ! (cd "$cache" && apt-get download -q "$package" >/dev/null 2>&1); then
    if [[ $refreshed == no ]]; then
      refreshed=yes
      "${sudo_cmd[@]}" apt-get update -q >/dev/null 2>&1 || true
      (cd "$cache" && apt-get download -q "$package" >/dev/null) || return 1
    else
      return 1
    fi
  fi
  [[ -n $(cached "$package") ]]
}

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-entries.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/applications"
for package in "$@"; do
  if ! fetch "$package"; then
    echo "fetch-desktop-entries: could not fetch the Debian package $package" >&2
    exit 1
  fi
  unpacked="$work/unpacked-$package"
  mkdir -p "$unpacked"
  # A package without entries has nothing to extract, which tar reports as an error.
  dpkg-deb --fsys-tarfile "$(cached "$package")" |
    tar -x -C "$unpacked" --wildcards './usr/share/applications/*' 2>/dev/null || true
  if [[ -d "$unpacked/usr/share/applications" ]]; then
    cp -R "$unpacked/usr/share/applications/." "$work/applications/"
  fi
done

mkdir -p "$(dirname "$output")"
rm -rf "$output.new"
mv "$work/applications" "$output.new"
rm -rf "$output"
mv "$output.new" "$output"
echo "fetch-desktop-entries: $(find "$output" -name '*.desktop' | wc -l) entries of $# packages in $output"
