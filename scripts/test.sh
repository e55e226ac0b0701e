#!/usr/bin/env bash
# Installs what is missing, builds everything under AddressSanitizer and UndefinedBehaviorSanitizer,
# runs every test and smoke-runs each benchmark in a release build, then replays the fuzz targets over their seed corpus (with clang, in
# build/fuzz). Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh" --tests
build="$root/build/test"
# ccache (on through CMake when installed) shares its cache between clones: paths under the tree are
# hashed relative to it, and the build folder's own path is left out of the hash.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
# The benchmarks are left out here: under the sanitizers each links the whole application with its
# checks' tables (over 100 MB a program, 4.5 GB for all), and their figures come from a release build.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_SANITIZE=ON -DOSTREL_BUILD_BENCH=OFF \
  -DOSTREL_WERROR=ON
cmake --build "$build"
# The benchmarks still have to build and run: they compile in a release folder of their own (a few
# minutes, some 400 MB), configured with the tests for the programs and desktops some benchmarks
# borrow from them; only the benchmarks and what they link are built there. Each is smoke-run once
# there after the tests.
bench="$root/build/bench"
cmake -S "$root" -B "$bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_WERROR=ON
cmake --build "$bench" --target ostrel-benchmarks
# Real Debian desktop entries for the app-identity tests (fetched once into a cache; they skip without).
"$root/scripts/fetch-desktop-entries.sh" "$build/desktop-entries/debian" mousepad xfce4-terminal gnome-calculator \
  firefox-esr libreoffice-common libreoffice-writer libreoffice-calc libreoffice-impress ||
  echo "test: the Debian desktop entries could not be fetched; the tests that read them skip" >&2
# The real Codex command-line agent for the assistant bridge's tests (installed once into a cache;
# they skip without it).
if codex=$("$root/scripts/install-codex.sh"); then
  export OSTREL_TEST_CODEX="$codex"
else
  echo "test: the Codex command-line agent could not be installed; the tests that drive it skip" >&2
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Every deadline of the tests is multiplied by this (tests/support/TestDeadline.hpp); CI's
# machine runs more at once than a desk.
export OSTREL_TEST_TIME_SCALE="${OSTREL_TEST_TIME_SCALE:-$([[ "${CI:-}" == true ]] && echo 3 || echo 1)}"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
# Every benchmark once, briefly: each must still run to its end (a few minutes).
ctest --test-dir "$bench" --output-on-failure -j "$(nproc)" -L benchmark-smoke --no-tests=error

# The fuzz corpus holds the inputs that once broke something: replaying it takes seconds.
if command -v clang++ >/dev/null; then
  "$root/scripts/fuzz.sh" --replay
else
  echo "test: clang++ is missing, fuzz corpus not replayed" >&2
fi
