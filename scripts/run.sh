#!/usr/bin/env bash
# Sets up, builds and starts the app on one machine, with everything it talks
# to on 127.0.0.1 and nothing reaching another host: the project's test server
# with a seeded user and a contact ("Анна") whose phone answers each message,
# and the user's phone, which signs the app in by reading the pairing code off
# the screen. Without a display, all of it runs on a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${PLIMO_RUN_BUILT:-}" ]; then
  bash scripts/setup.sh
  cmake --preset default
  cmake --build --preset default --target plimo plimo-testserver plimo-localworld
fi

# The phone reads the screen through X: on a desktop the app runs as an X
# client too; without any display both share a virtual one.
if [ -z "${DISPLAY:-}" ]; then
  echo "No display found: running on a virtual X display (Xvfb)."
  PLIMO_RUN_BUILT=1 exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi
export QT_QPA_PLATFORM=xcb

# The local world is new on every run, so is the app's data: its own folders
# for this run, gone afterwards, and never the user's real ones.
run_home=$(mktemp -d)
export XDG_DATA_HOME="$run_home/data" XDG_CONFIG_HOME="$run_home/config" XDG_CACHE_HOME="$run_home/cache"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
# A session without a login manager has no runtime folder; the run gets a
# private one (sockets, the sound server's among them).
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ]; then
  export XDG_RUNTIME_DIR="$run_home/runtime"
  mkdir -m 700 -p "$XDG_RUNTIME_DIR"
fi
world_pid=""
sound_pid=""
world_log="$run_home/world.log"
cleanup() {
  [ -n "$world_pid" ] && kill "$world_pid" 2>/dev/null || true
  if [ -n "$sound_pid" ]; then
    kill "$sound_pid" 2>/dev/null || true
    wait "$sound_pid" 2>/dev/null || true
  fi
  rm -rf "$run_home"
}
trap cleanup EXIT

# Calls need a sound server for the microphone and the speaker. When none is
# running (a machine without a desktop), one runs for this run only, with the
# system's own configuration: real sound cards where there are any, a silent
# speaker and microphone where there are none.
if command -v pactl >/dev/null && command -v pulseaudio >/dev/null && ! pactl info >/dev/null 2>&1; then
  pulseaudio --daemonize=no --exit-idle-time=-1 --log-target=stderr --log-level=error 2>"$run_home/sound.log" &
  sound_pid=$!
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  if pactl info >/dev/null 2>&1; then
    echo "No sound server found: running a private one for this run."
    # Without a sound card its only input is the silent speaker's monitor,
    # which delivers its first sound up to two seconds after it is opened:
    # the start of every voice message would be lost. A silent microphone of
    # its own starts at once.
    if LC_ALL=C pactl info | grep -q '^Default Source: .*\.monitor$'; then
      pactl load-module module-null-source source_name=silent_microphone >/dev/null || true
      pactl set-default-source silent_microphone || true
    fi
  else
    kill "$sound_pid" 2>/dev/null || true
    wait "$sound_pid" 2>/dev/null || true
    sound_pid=""
    echo "No sound server could be started: calls go without microphone and speaker." >&2
  fi
fi

# Calls get the test server's own media server on 127.0.0.1.
export PLIMO_TESTSERVER_MEDIA=1
build/plimo-localworld >"$world_log" &
world_pid=$!
for _ in $(seq 100); do grep -q '^http ' "$world_log" && break; sleep 0.1; done
port=$(awk '/^http /{print $2}' "$world_log")
if [ -z "$port" ]; then
  echo "The local server did not start." >&2
  exit 1
fi
export PLIMO_SERVER="http://127.0.0.1:$port"
echo "server: $PLIMO_SERVER"
# What the phones do shows here as it happens.
tail -n +2 -f "$world_log" --pid "$world_pid" &

build/plimo "$@"
