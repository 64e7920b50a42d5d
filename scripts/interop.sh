#!/usr/bin/env bash
# Checks our calls' media against a room client none of us wrote: Node's
# @livekit/rtc-node (with its prebuilt native library) joins the local media
# server with the call's shared key and exchanges tones with our room client in
# both directions. The package is not in Debian, so this is run by hand and
# fetches it from npm into build/interop; the default test run skips the check.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  apt-get install -y --no-install-recommends nodejs npm
fi
modules_dir=build/interop
mkdir -p "$modules_dir"
npm install --prefix "$modules_dir" --no-save --no-audit --no-fund --loglevel=error "@livekit/rtc-node@1.1.0"

bash scripts/setup.sh
cmake --preset default
cmake --build --preset default --target test_room_interop
PLIMO_INTEROP_NODE_MODULES="$PWD/$modules_dir/node_modules" QT_QPA_PLATFORM=offscreen \
  ctest --preset default -L interop --output-on-failure
