#!/usr/bin/env bash
# Sets up, builds and runs every test: the full build, then the clang build of
# the Qt-free layers with AddressSanitizer and UndefinedBehaviorSanitizer,
# whose tests include a short run of every fuzz target (label fuzz), then the
# crawl of every screen's actions (label crawl) with the window layer built
# with AddressSanitizer. With CI set (as CI machines do), a skipped test fails
# the run.
#
# A failing set-up or build step stops the run at once. Failing tests do not:
# every build's tests run to the end, so the sanitizer builds' results are known
# too, and the script then names the runs that failed and exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# Before the long build: every #include runs down the folders' floors.
python3 scripts/check-includes.py

export TZ=Europe/Moscow
export QT_QPA_PLATFORM=offscreen
# Objects compiled in any clone of the project on this machine are reused:
# ccache rewrites the paths under the clone's root to relative ones.
export CCACHE_BASEDIR="$PWD"
jobs=$(nproc)

# A compiler warning fails the build (also where a developer's build folder
# has PLIMO_WERROR turned off).
cmake --preset default -DPLIMO_WERROR=ON
cmake --build --preset default
# The third-party room client of the interop check (label interop), from the
# npm registry: the test run's one download, skipped while build/interop holds
# the pinned version.
bash scripts/interop-client.sh
# The test runs that failed, named whenever the script ends: also when a
# later build step stops it.
failed=()
name_failures() { for run in "${failed[@]}"; do echo "FAILED: $run" >&2; done; }
trap name_failures EXIT
ctest --preset default -j "$jobs" || failed+=("the default build's tests (ctest --preset default)")

cmake --preset asan -DPLIMO_WERROR=ON
cmake --build --preset asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan -j "$jobs" ||
  failed+=("the sanitizer build's tests (ctest --preset asan)")

# The crawl once more, with the window layer under AddressSanitizer: a view
# that uses what its state has freed stops where it happens (as
# scripts/crawl-asan.sh runs it alone).
cmake --preset asan-window -DPLIMO_WERROR=ON
cmake --build --preset asan-window --target test_crawl
ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 ctest --preset asan-window -L crawl -j 3 ||
  failed+=("the crawl under AddressSanitizer (ctest --preset asan-window -L crawl)")

((${#failed[@]} == 0)) || exit 1
echo "Every test run passed."
