#!/usr/bin/env bash
# The app's timing runs, summarised: runs the built app offscreen with the QA
# timing hooks (PLIMO_PERF) and prints the median of each figure they print.
#
#   scripts/perf.sh [seconds per run] [launches for the first frame]
#
# Two set-ups:
#   demo   the demonstration content with the 1,500-message main chat
#          (PLIMO_MOCK, PLIMO_PERF);
#   store  a signed-in account whose local store holds 100k messages in 10k
#          chats, seeded by build/bench/perf_seed_store; its server address
#          leads nowhere, so nothing is sent.
# Figures: "switch frame" (selection to the frame that shows the chat),
# "switch" (selection to the end of the turn), scroll steps per second,
# first frame after the process started, resident memory (its largest value).
# Software rendering on a shared machine is noisy: compare medians taken
# under similar load (printed with them).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
launches=${2:-5}
app=build/plimo
seed=build/bench/perf_seed_store
[[ -x $app && -x $seed ]] || { echo "build first: cmake --build --preset default" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export TZ=${TZ:-Europe/Moscow}

mkdir -p "$work/seeded"
"$seed" "$work/seeded" >/dev/null

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# run <set-up> <PLIMO_PERF value> <seconds> <log>: one launch in fresh folders.
run() {
  local setup=$1 value=$2 time=$3 log=$4 home
  home=$(mktemp -d -p "$work")
  mkdir -p "$home"/{config,cache,runtime} && chmod 700 "$home/runtime"
  if [[ $setup == store ]]; then cp -a "$work/seeded" "$home/data"; else mkdir -p "$home/data"; fi
  local -a extra=()
  [[ $setup == demo ]] && extra=(PLIMO_MOCK=1)
  env -u PLIMO_SNAPSHOT -u PLIMO_HITTEST -u PLIMO_SCENE -u PLIMO_MOCK \
    HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/runtime" PLIMO_SERVER=http://127.0.0.1:9 PLIMO_PERF="$value" "${extra[@]}" \
    timeout "$time" "$app" >"$log" 2>/dev/null || true
  rm -rf "$home"
}

figure() { grep -o "^perf: $1 [0-9][0-9.]*" "$2" | awk '{ print $NF }'; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for setup in demo store; do
  run "$setup" select "$seconds" "$work/select.log"
  run "$setup" scroll "$seconds" "$work/scroll.log"
  : >"$work/first.txt"
  for ((i = 0; i < launches; i++)); do
    run "$setup" scroll 4 "$work/start.log"
    figure "first frame" "$work/start.log" >>"$work/first.txt"
  done
  # The first pass of each run is left out: it shows each chat for the first time.
  printf '%-6s switch frame %s ms (median of %s), switch %s ms, scroll %s steps/s, first frame %s ms, resident %s MB\n' \
    "$setup" \
    "$(figure 'switch frame' "$work/select.log" | tail -n +7 | median)" \
    "$(figure 'switch frame' "$work/select.log" | tail -n +7 | wc -l)" \
    "$(figure switch "$work/select.log" | tail -n +7 | median)" \
    "$(grep -o '^perf: [0-9]* scroll' "$work/scroll.log" | awk '{ print $2 }' | tail -n +2 | median)" \
    "$(median <"$work/first.txt")" \
    "$(cat "$work/select.log" "$work/scroll.log" | figure resident /dev/stdin | sort -n | tail -1)"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
