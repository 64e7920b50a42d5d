#!/usr/bin/env bash
# Sets up, builds and starts the app. It talks only to a local server on this
# machine: the project's test server on 127.0.0.1, never the production host.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default
cmake --build --preset default --target plimo plimo-testserver

server_pid=""
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true; }
trap cleanup EXIT

# The test server serves the API and the live socket on one port.
ports=$(mktemp)
build/plimo-testserver >"$ports" &
server_pid=$!
for _ in $(seq 50); do grep -q '^http ' "$ports" && break; sleep 0.1; done
port=$(awk '/^http /{print $2}' "$ports")
rm -f "$ports"
if [ -z "$port" ]; then
  echo "The local test server did not start." >&2
  exit 1
fi
export PLIMO_SERVER="http://127.0.0.1:$port"
echo "server: $PLIMO_SERVER"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting the app on a virtual X display (Xvfb)."
  xvfb-run -a -s "-screen 0 1280x800x24" build/plimo
else
  build/plimo
fi
