#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the client need.
# Safe to run again: it installs only what is missing. Arguments name further packages that one
# stage needs (the fuzzers' compiler, the package validators).
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev qt6-websockets-dev
  libgl-dev nlohmann-json3-dev
  # the support bundle's zip archive
  libarchive-dev
  # Qt's own texts in the client's language (standard buttons, the file chooser); the engine's
  # come with libqt6webengine6-data
  qt6-translations-l10n
  xvfb xauth xdotool trayer openssl python3 fonts-wqy-microhei
  # the clipboard as another program sees it (the copy and paste tests)
  xclip
  # the benchmarks: the readiness check's floor and the engine's trust store
  curl libnss3-tools
  # one style for every C++ file (.clang-format; scripts/format.sh)
  clang-format
  # the printing tests read the text of the PDF they print
  poppler-utils
)

packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
