#!/usr/bin/env bash
# Builds the Debian package with the release preset and checks it as the distribution and a
# user would:
#  1. lintian reports no error and no warning (informational tags are shown, not failed on);
#  2. the package depends on the package that holds Qt's X11 platform plugin and recommends
#     the one that holds Wayland's, whichever packages those are on this system;
#  3. dpkg installs it into a fresh root whose package database is a copy of this system's,
#     so that dpkg itself refuses it if a dependency is missing here or a file clashes;
#  4. the installed menu entry and metainfo validate;
#  5. the installed program, on an X server of its own (Xvfb), says hello to the demo server
#     and receives a catalogue.
# The installed program uses the protocol's fixed ports, so step 5 holds the lock that every
# user of those ports takes. The demo server comes from the dev build (built if missing).
#
#   scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

release=${VELNOX_RELEASE_BUILD_DIR:-build-release}
build=${VELNOX_BUILD_DIR:-build}
jobs=$(nproc)

echo "== Release build and package"
cmake --preset release -B "$release"
cmake --build "$release" -j"$jobs" --target velnox
version=$(sed -n 's/^project(Velnox VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=$PWD/$release/velnox_${version}_$(dpkg --print-architecture).deb
rm -f "$deb"
(cd "$release" && cpack -G DEB >/dev/null)
[[ -f $deb ]] || {
  echo "package: cpack made no $deb" >&2
  exit 1
}
echo "$deb"
dpkg-deb --field "$deb" Depends Recommends

echo "== lintian"
lintian --display-info --fail-on error,warning "$deb"

echo "== Platform plugins"
# The package that ships a platform plugin here, and whether the package names it in <field>.
plugin_package() {
  dpkg-query -S "*/qt6/plugins/platforms/$1" 2>/dev/null | sed -n '1s/:.*//p'
}
names_package() {
  dpkg-deb --field "$deb" "$1" | tr ',|' '\n\n' | sed 's/(.*//; s/[[:space:]]//g' | grep -qx "$2"
}
xcb=$(plugin_package libqxcb.so)
wayland=$(plugin_package libqwayland-generic.so)
[[ -n $xcb && -n $wayland ]] || {
  echo "package: Qt's X11 or Wayland platform plugin is not installed here" >&2
  exit 1
}
names_package Depends "$xcb" || {
  echo "package: the X11 platform plugin is in $xcb, which the package does not depend on" >&2
  exit 1
}
names_package Depends "$wayland" || names_package Recommends "$wayland" || {
  echo "package: the Wayland platform plugin is in $wayland, which the package neither depends on nor recommends" >&2
  exit 1
}
echo "X11 plugin: $xcb (depended on); Wayland plugin: $wayland (recommended)"

echo "== Installing into a fresh root"
scratch=$(mktemp -d)
server_pid=""
cleanup() {
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
root=$scratch/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
# What this system has installed, and which files belong to whom; no trigger interests, so
# installing runs nothing of other packages.
cp /var/lib/dpkg/status "$admin/status"
[[ -f /var/lib/dpkg/arch ]] && cp /var/lib/dpkg/arch "$admin/arch"
find /var/lib/dpkg/info -maxdepth 1 -name '*.list' -exec cp -t "$admin/info" {} +
not_root=()
[[ $(id -u) -eq 0 ]] || not_root=(--force-not-root)
dpkg --root="$root" "${not_root[@]}" --install "$deb"
./scripts/check_packaging.sh --installed "$root/usr"
program=$root/usr/bin/velnox
[[ -x $program ]] || {
  echo "package: the package installs no $program" >&2
  exit 1
}

echo "== The installed program against the demo server"
server=$build/server/velnox-server
if [[ ! -x $server ]]; then
  cmake --preset dev -B "$build" >/dev/null
  cmake --build "$build" -j"$jobs" --target velnox-server
fi
# Opened for reading, as flock(1) does, so that a lock file made by another user serves too.
lock=/tmp/velnox-fixed-ports.lock
[[ -e $lock ]] || : >"$lock"
exec 9<"$lock"
flock 9
"$server" >"$scratch/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "package: the demo server did not start:" >&2
    cat "$scratch/server.log" >&2
    exit 1
  fi
  if (exec 3<>/dev/tcp/127.0.0.1/19761) 2>/dev/null; then break; fi
  sleep 0.1
done

# The program runs on the X11 plugin that the package depends on; its pid is written so that
# it can be ended once the catalogue is in, and xvfb-run then takes its X server down.
QT_QPA_PLATFORM=xcb QT_LOGGING_RULES="velnox.net=true" \
  xvfb-run -a -s "-screen 0 1280x1024x24" \
  sh -c 'echo $$ >"$1"; exec "$2"' sh "$scratch/client.pid" "$program" 2>"$scratch/client.log" &
runner=$!
catalogue=0
for _ in $(seq 300); do
  if grep -q 'received \$ov_ml\$' "$scratch/client.log"; then
    catalogue=1
    break
  fi
  kill -0 "$runner" 2>/dev/null || break
  sleep 0.1
done
# Still running a moment after the catalogue: the program took it in without falling over.
sleep 1
alive=0
client=$(cat "$scratch/client.pid" 2>/dev/null || true)
if [[ -n $client ]] && kill -0 "$client" 2>/dev/null; then
  alive=1
  kill "$client"
fi
wait "$runner" 2>/dev/null || true
kill "$server_pid" 2>/dev/null || true
wait "$server_pid" 2>/dev/null || true
server_pid=""
exec 9<&-

# The server logs each client message as "<endpoint> client <n>: <message>".
first=$(grep -m1 -E '^[a-z]+ client [0-9]+: ' "$scratch/server.log" | sed -E 's/^[a-z]+ client [0-9]+: //' || true)
problems=()
[[ $first == %yhid%* ]] || problems+=("the first message the server received was not a hello: '${first:0:40}'")
((catalogue)) || problems+=("the program received no catalogue")
((alive)) || problems+=("the program was not running after the catalogue")
if ((${#problems[@]})); then
  printf 'package: %s\n' "${problems[@]}" >&2
  echo "--- the program's diagnostics" >&2
  cat "$scratch/client.log" >&2
  echo "--- the server's log" >&2
  cat "$scratch/server.log" >&2
  exit 1
fi
echo "the server's first message from the program: the hello (${first:0:6})"
grep -E 'connect to|received' "$scratch/client.log" | head -5
echo "package: $deb is lintian clean, installs, and the installed program says hello and gets a catalogue"
