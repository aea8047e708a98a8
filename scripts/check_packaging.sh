#!/usr/bin/env bash
# Checks what a software centre and a desktop menu read about Velnox: the desktop entry with
# desktop-file-validate, the AppStream metainfo with appstreamcli (every hint but the pedantic
# ones fails), and that the metainfo agrees with the project: release version, screenshots.
# Given a build directory in which velnox is built, it also installs into a scratch prefix
# and checks the installed tree: the metainfo finds its desktop entry, the entry its icon.
# Given --installed and a prefix (/usr of a root the package was installed into), it checks
# that tree as it stands.
#
#   scripts/check_packaging.sh [build-dir | --installed prefix]
set -euo pipefail
cd "$(dirname "$0")/.."

id=example.velnox.velnox
desktop=packaging/$id.desktop
metainfo=packaging/$id.metainfo.xml
failed=0
fail() {
  echo "check_packaging: $*" >&2
  failed=1
}

# The id's domain is velnox.example, whose top-level domain the validator does not know; that
# hint is informative only, so it is lowered to pedantic and everything else stays strict.
appstream_check() {
  appstreamcli "$@" --strict --pedantic --no-net --override=cid-maybe-not-rdns=pedantic
}

desktop-file-validate "$desktop" || fail "$desktop is not a valid desktop entry"
appstream_check validate "$metainfo" || fail "$metainfo does not validate"

version=$(sed -n 's/^project(Velnox VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
grep -q "<release version=\"$version\"" "$metainfo" ||
  fail "$metainfo has no release for version $version"

# Each published screenshot is one of the pictures kept in docs/screenshots.
while read -r url; do
  [[ -f docs/screenshots/${url##*/} ]] || fail "screenshot $url is not in docs/screenshots"
done < <(sed -n 's/.*<image[^>]*>\(.*\)<\/image>.*/\1/p' "$metainfo")

# The installed tree under a prefix: it validates as a whole, and the menu entry it holds
# names an installed icon and program.
check_installed() {
  local prefix=$1 share=$1/share
  local installed=$share/applications/$id.desktop
  if ! appstream_check validate-tree "$prefix"; then
    fail "the installed tree does not validate"
  elif ! desktop-file-validate "$installed"; then
    fail "no valid desktop entry installed as $id.desktop"
  else
    icon=$(sed -n 's/^Icon=//p' "$installed")
    [[ -f $share/icons/hicolor/scalable/apps/$icon.svg ]] || fail "icon $icon is not installed"
    exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$installed")
    [[ -x $prefix/bin/$exec ]] || fail "the desktop entry runs $exec, which is not installed"
  fi
}

if [[ ${1:-} == --installed ]]; then
  check_installed "${2:?--installed needs a prefix}"
elif [[ $# -ge 1 ]]; then
  prefix=$(mktemp -d)
  trap 'rm -rf "$prefix"' EXIT
  if ! cmake --install "$1" --prefix "$prefix" >/dev/null; then
    fail "cmake --install $1 failed"
  else
    check_installed "$prefix"
  fi
fi

if ((failed)); then exit 1; fi
echo "check_packaging: desktop entry and metainfo are valid"
