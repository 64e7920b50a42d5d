#!/usr/bin/env bash
# Checks our calls' media against a room client none of us wrote: Node's
# @livekit/rtc-node (with its prebuilt native library) joins the local media
# server and exchanges tones and pictures with our room client in both
# directions, with the call's shared key, and decodes nothing under another
# key. scripts/test.sh runs the same check with every other test; this runs it
# alone.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/interop-client.sh
cmake --preset default
cmake --build --preset default --target test_room_interop
QT_QPA_PLATFORM=offscreen ctest --preset default -L interop --output-on-failure
