#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Idempotent: installs only what is missing; run as root (or through sudo).
set -euo pipefail

packages=(
  cmake g++ pkg-config ninja-build git ccache
  clang lld libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools qt6-websockets-dev
  qt6-multimedia-dev qt6-svg-dev qt6-httpserver-dev
  libqt6opengl6-dev libgl-dev
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtmultimedia
  qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel qt6-translations-l10n
  qml6-module-qt5compat-graphicaleffects qt6-shadertools-dev
  qcoro-qt6-dev
  libssl-dev libsodium-dev nlohmann-json3-dev libsimdjson-dev libsqlite3-dev libqrencode-dev libicu-dev
  fonts-dejavu-core xvfb xauth zbar-tools unicode-data dbus-daemon
  python3 python3-cryptography
  qt6-image-formats-plugins fonts-noto-color-emoji zlib1g-dev libharfbuzz-dev libfontconfig-dev
  libgif-dev libjpeg-dev libwebp-dev
  libprotobuf-dev protobuf-compiler
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libglib2.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-tools pulseaudio pulseaudio-utils
  gstreamer1.0-plugins-bad gstreamer1.0-nice libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-pipewire
)

# Node and npm run the interop check's third-party room client (Debian 12's
# Node 18 is enough). A machine whose Node comes from elsewhere keeps it:
# NodeSource's nodejs bundles npm and conflicts with Debian's npm package.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
