#!/usr/bin/env bash
# What the window's start costs up to its first frame, counted rather than
# timed, so other programs on the machine do not change the figures: the
# objects the window holds at the first frame and, under callgrind, the
# instructions the process ran by then (all threads).
#
#   scripts/perf-start.sh [demo|store|both]   (default both)
#
# The set-ups are those of scripts/perf.sh. The app's start run
# (PLIMO_TIMING=start) ends the process right after the first frame, so
# nothing after it is counted. The callgrind output stays in
# build/perf-start/callgrind.<set-up>.out for callgrind_annotate.
set -euo pipefail
cd "$(dirname "$0")/.."

setups=${1:-both}
[[ $setups == both ]] && setups="demo store"
app=build/plimo
seed=build/bench/perf_seed_store
[[ -x $app && -x $seed ]] || { echo "build first: cmake --build --preset default" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is needed for the instruction count" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. scripts/perf-launch.sh
out=build/perf-start
mkdir -p "$out"

# run <set-up> <log> [command before the app...]: the start run ends the app
# at its first frame.
run() {
  local setup=$1 log=$2
  shift 2
  launch "$setup" start 300 "$log" "$@"
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '| %-6s | %8s | %22s |\n' set-up objects 'instructions (millions)'
for setup in $setups; do
  run "$setup" "$work/plain.log"
  objects=$({ grep -o '^perf: objects [0-9]*' "$work/plain.log" || echo '- - -'; } | awk '{ print $3 }')
  run "$setup" "$work/grind.log" valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.$setup.out"
  instructions=$({ grep -o 'summary: [0-9]*' "$out/callgrind.$setup.out" || echo '- -'; } | awk '{ printf "%.0f", $2 / 1e6 }')
  printf '| %-6s | %8s | %22s |\n' "$setup" "$objects" "$instructions"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
