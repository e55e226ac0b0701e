#!/usr/bin/env bash
# Installs what is missing, builds Ostrel (release) and runs it: the tray application on a desktop;
# without one, four weeks of a simulated student with the application's services in virtual time,
# told in words (--json: the simulation's JSON report instead). The build's output goes to
# build/release/build.log, shown only when the build fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh"
# ccache (on through CMake when installed) shares its cache with every clone and with the test
# command's build: paths under the tree are hashed relative to it, the build folder's own path not.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
build="$root/build/release"
mkdir -p "$build"
log="$build/build.log"
echo "Building Ostrel (release) in $build ..." >&2
if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_TESTS=OFF \
         -DOSTREL_BUILD_BENCH=OFF && cmake --build "$build"; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "The build failed; its whole output is in $log" >&2
    exit 1
fi
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
    exec "$build/ostrel" "$@"
fi
report=--summary
arguments=()
for argument in "$@"; do
    if [[ "$argument" == --json ]]; then report=; else arguments+=("$argument"); fi
done
echo "No desktop here (DISPLAY and WAYLAND_DISPLAY are unset): simulating four weeks of a student instead." >&2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
"$build/ostrel-dev" simulate "$scratch/ostrel.sqlite" --days 28 --seed 1 --tz "${OSTREL_TZ:-Europe/Berlin}" \
    --noise low ${report:+"$report"} ${arguments[@]+"${arguments[@]}"}
