#!/usr/bin/env bash
# Sets up, builds and runs every test: the full build, then the sanitizer build
# of the Qt-free layers (models, crypto, store).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

export TZ=Europe/Moscow
export QT_QPA_PLATFORM=offscreen

cmake --preset default
cmake --build --preset default
ctest --preset default

cmake --preset asan
cmake --build --preset asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan
