#!/usr/bin/env bash
# The app's timing runs, summarised: runs the built app offscreen with its own
# timing runs (PLIMO_TIMING) and prints the median of each figure they print.
#
#   scripts/perf.sh [seconds per run] [launches for the first frame]
#
# Two set-ups:
#   demo   the demonstration content with the 1,500-message main chat
#          (PLIMO_MOCK, PLIMO_TIMING);
#   store  a signed-in account whose local store holds 100k messages in 10k
#          chats, seeded by build/bench/perf_seed_store; its server address
#          leads nowhere, so nothing is sent.
# Figures: "switch frame" (selection to the frame that shows the chat),
# "switch" (selection to the end of the turn), first frame after the process
# started and the processor time all threads had spent by then (less
# sensitive to other programs than the wall time), resident memory (its
# largest value), the frame times while the open chat's message list scrolls
# one step per frame (50th/95th/99th percentile: each step starts as soon as
# the frame before it is on screen, so the times are what a frame costs), and
# with a chat open and nothing changing, the frames drawn per second and the
# processor time used (percent of one core). Then the frame times while the
# window moves (demo set-up only: the store's account has no stories or
# music): the stories strip opening and closing, the new-chat sheet coming
# and going, and the now-playing screen coming up and going down over the
# open chat; each motion once there and back before it is counted. Animated
# frames come at the screen's pace, so each is timed by the processor time
# the window's thread spent on it (the software scene graph draws there),
# from one frame on screen to the next while the motion runs. A frame within
# 16.7 ms keeps up with a 60 Hz screen.
# The store set-up's newest chat holds 1,500 messages, like the demo's main
# chat; both scroll runs open that chat and scroll its message list (the
# list each run scrolled is printed under the table). Ratios are store / demo.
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
. scripts/perf-launch.sh

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

figure() { { grep -o "^perf: $1 [0-9][0-9.]*" "$2" || true; } | awk '{ print $NF }'; }
# percentile <p>: the value at or above p percent of the sorted input.
percentile() { sort -n | awk -v p="$1" '{ v[NR] = $1 } END { if (NR == 0) print "-"; else { i = int((NR * p + 99) / 100); if (i < 1) i = 1; print v[i] } }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b + 0 == 0) print "-"; else printf "%.2f", a / b }'; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A result
for setup in demo store; do
  launch "$setup" select "$seconds" "$work/select.log"
  launch "$setup" scroll "$seconds" "$work/scroll.log"
  launch "$setup" idle "$seconds" "$work/idle.log"
  : >"$work/first.txt"
  : >"$work/firstcpu.txt"
  for ((i = 0; i < launches; i++)); do
    launch "$setup" scroll 4 "$work/start.log"
    figure "first frame" "$work/start.log" >>"$work/first.txt"
    figure "first frame cpu" "$work/start.log" >>"$work/firstcpu.txt"
  done
  # The first pass of each run is left out: it shows each chat for the first time.
  result[$setup,switchframe]=$(figure 'switch frame' "$work/select.log" | tail -n +7 | median)
  result[$setup,switch]=$(figure switch "$work/select.log" | tail -n +7 | median)
  result[$setup,first]=$(median <"$work/first.txt")
  result[$setup,firstcpu]=$(median <"$work/firstcpu.txt")
  result[$setup,resident]=$(cat "$work/select.log" "$work/scroll.log" "$work/idle.log" | figure resident /dev/stdin | sort -n | tail -1)
  result[$setup,resident]=${result[$setup,resident]:--}
  for p in 50 95 99; do result[$setup,scroll$p]=$(figure 'scroll frame' "$work/scroll.log" | percentile "$p"); done
  result[$setup,frames]=$(figure 'scroll frame' "$work/scroll.log" | wc -l)
  result[$setup,target]=$({ grep -o '^perf: scroll target .*' "$work/scroll.log" || echo 'perf: scroll target none'; } | head -1 | cut -d' ' -f4-)
  # Idle: the first span is left out (the window may still be settling).
  result[$setup,idlefps]=$({ grep -o '^perf: idle frames [0-9]* in [0-9.]*' "$work/idle.log" || true; } | awk '{ print $4 / $6 }' | tail -n +2 | median)
  result[$setup,idlecpu]=$(figure 'idle cpu' "$work/idle.log" | tail -n +2 | median)
done
declare -A motion
for name in stories sheet player; do
  launch demo "$name" "$seconds" "$work/$name.log"
  for p in 50 95 99; do motion[$name,$p]=$(figure "$name frame" "$work/$name.log" | percentile "$p"); done
  motion[$name,frames]=$(figure "$name frame" "$work/$name.log" | wc -l)
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

row() { printf '| %-40s | %10s | %10s | %6s |\n' "$1" "${result[demo,$2]}" "${result[store,$2]}" "$(ratio "${result[store,$2]}" "${result[demo,$2]}")"; }
printf '| %-40s | %10s | %10s | %6s |\n' figure demo store 'ratio'
printf '|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..42})" "$(printf -- '-%.0s' {1..12})" "$(printf -- '-%.0s' {1..12})" "$(printf -- '-%.0s' {1..8})"
row "switch frame, ms (median)" switchframe
row "switch, ms (median)" switch
row "first frame after start, ms (median)" first
row "processor time by then, ms (median)" firstcpu
row "resident memory, MB (largest)" resident
row "scroll frame time, ms, 50th percentile" scroll50
row "scroll frame time, ms, 95th percentile" scroll95
row "scroll frame time, ms, 99th percentile" scroll99
row "scroll frames measured" frames
row "idle frames per second (median)" idlefps
row "idle CPU, % of a core (median)" idlecpu
echo "scrolled: demo ${result[demo,target]}, store ${result[store,target]}"

echo
motionrow() {
  local verdict=ok
  awk -v v="${motion[$2,95]}" 'BEGIN { exit !(v == "-" || v + 0 > 16.7) }' && verdict=SLOW
  printf '| %-40s | %6s | %6s | %6s | %6s | %-5s |\n' "$1" "${motion[$2,50]}" "${motion[$2,95]}" "${motion[$2,99]}" "${motion[$2,frames]}" "$verdict"
}
printf '| %-40s | %6s | %6s | %6s | %6s | %-5s |\n' 'frame time while moving, ms CPU (demo)' p50 p95 p99 frames 'p95'
printf '|%s|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..42})" "$(printf -- '-%.0s' {1..8})" "$(printf -- '-%.0s' {1..8})" "$(printf -- '-%.0s' {1..8})" "$(printf -- '-%.0s' {1..8})" "$(printf -- '-%.0s' {1..7})"
motionrow "stories strip opening and closing" stories
motionrow "new-chat sheet coming and going" sheet
motionrow "now-playing screen up and down" player
