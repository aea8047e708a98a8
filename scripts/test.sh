#!/usr/bin/env bash
# Installs what is missing, checks the formatting of the sources, builds everything, validates
# the menu entry and the software-centre metadata and runs the whole test suite; then builds the
# Debian package and checks it (lintian, installed into a fresh root, the installed program
# against the demo server); then builds and tests the Qt-free libraries with Qt out of reach, the
# suite under AddressSanitizer and UndefinedBehaviorSanitizer, the connection tests under
# ThreadSanitizer, and a short run of every fuzz target. Build folders and settings come from
# CMakePresets.json.
#
#   scripts/test.sh            everything (what CI runs)
#   scripts/test.sh --quick    the formatting check, the plain build and its tests only
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
[[ "${1:-}" == "--quick" ]] && quick=1

./scripts/setup.sh
jobs=$(nproc)

echo "== Formatting"
if git rev-parse --git-dir >/dev/null 2>&1; then
  git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
fi

build=${VELNOX_BUILD_DIR:-build}
cmake --preset dev -B "$build"
cmake --build "$build" -j"$jobs"
echo "== Menu entry and software-centre metadata"
./scripts/check_packaging.sh "$build"
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 600
[[ $quick -eq 1 ]] && exit 0

echo "== The Debian package"
VELNOX_BUILD_DIR=$build ./scripts/package.sh

echo "== Without Qt"
nogui=${VELNOX_NOGUI_BUILD_DIR:-build-nogui}
cmake --preset nogui -B "$nogui"
cmake --build "$nogui" -j"$jobs"
ctest --test-dir "$nogui" --output-on-failure -j"$jobs" --timeout 600

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
./scripts/sanitize.sh address util net core widgets behaviour app e2e
echo "== ThreadSanitizer"
./scripts/sanitize.sh thread net
echo "== Fuzzing, ${VELNOX_FUZZ_SECONDS:-20} s a target"
./scripts/fuzz.sh "${VELNOX_FUZZ_SECONDS:-20}"
echo "All tests passed."
