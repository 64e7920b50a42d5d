#!/usr/bin/env bash
# Installs the interop check's third-party room client, Node's
# @livekit/rtc-node at the pinned version (with its prebuilt native library),
# from the npm registry into build/interop/node_modules. This is the one
# download of the project's runs; the installed copy is kept in the build
# folder, and the registry is asked only when that copy is missing or of
# another version.
#   scripts/interop-client.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."

version=1.1.0
modules_dir="${1:-build}/interop"
installed="$modules_dir/node_modules/@livekit/rtc-node/package.json"

if [ -f "$installed" ] && node -e '
  const [file, want] = process.argv.slice(1);
  process.exit(require(require("path").resolve(file)).version === want ? 0 : 1);' "$installed" "$version"; then
  echo "interop: @livekit/rtc-node@$version is installed"
  exit 0
fi

echo "interop: installing @livekit/rtc-node@$version from the npm registry"
mkdir -p "$modules_dir"
npm install --prefix "$modules_dir" --no-save --no-audit --no-fund --loglevel=error "@livekit/rtc-node@$version"
