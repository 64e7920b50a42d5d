#!/usr/bin/env bash
# Runs fuzz targets of the sanitizer build for longer than the tests do:
#   scripts/fuzz.sh <target|all> [seconds per target, default 600]
# <target> is a folder name under Tests/Fuzz/corpus (json, envelope, ...).
# Each target goes on from the corpus its last long run grew
# (build-asan/fuzz-long/<target>/corpus); a failing input is left in
# build-asan/fuzz-long/<target>/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:?usage: scripts/fuzz.sh <target|all> [seconds]}
seconds=${2:-600}
export CCACHE_BASEDIR="$PWD"

if [ "$target" = all ]; then
  names=$(ls Tests/Fuzz/corpus)
else
  names=${target#fuzz_}
  [ -d "Tests/Fuzz/corpus/$names" ] || { echo "no fuzz target $target (see Tests/Fuzz/corpus)" >&2; exit 2; }
fi

cmake --preset asan >/dev/null
cmake --build --preset asan --target $(printf 'fuzz_%s ' $names)

status=0
for name in $names; do
  echo "== fuzz_$name for $seconds s"
  cmake -DFUZZER="build-asan/Tests/Fuzz/fuzz_$name" -DSEEDS="Tests/Fuzz/corpus/$name" \
        -DWORK="build-asan/fuzz-long/$name" -DSECONDS="$seconds" -DKEEP=ON \
        -DLIMITS="build-asan/Tests/Fuzz/limits/$name.cmake" \
        -P Tests/Fuzz/RunFuzzer.cmake || status=1
done
exit $status
