#!/usr/bin/env bash
# The crawl (every menu entry and button of each screen with actions, label
# crawl) built with AddressSanitizer, so that a view that uses what its state
# has already freed stops where it happens, with both stacks:
#   scripts/crawl-asan.sh [ctest arguments, e.g. -R test_crawl/1]
# The window layer is built once more for it (gcc, build-asan-window/);
# scripts/test.sh runs the same after the other tests.
set -euo pipefail
cd "$(dirname "$0")/.."

export TZ=Europe/Moscow
export QT_QPA_PLATFORM=offscreen
export CCACHE_BASEDIR="$PWD"

cmake --preset asan-window -DPLIMO_WERROR=ON
cmake --build --preset asan-window --target test_crawl
# Leaks are not looked for: Qt, fontconfig and the GL drivers keep what they
# allocate until the process ends, which a leak report would list on every run.
ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 \
  ctest --preset asan-window -L crawl -j 3 "$@"
