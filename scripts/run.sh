#!/usr/bin/env bash
# Builds a development client and runs it. Installs what it needs on a fresh Debian machine.
# With no desktop session (no DISPLAY), the client gets a virtual display of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build_dir=${TESSIVO_BUILD_DIR:-build/dev}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" -j"$(nproc)"

[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

if [ -z "${DISPLAY:-}" ]; then
  source scripts/xvfb.sh
  start_xvfb
  echo "No desktop session: the client runs on the virtual display $DISPLAY."
fi

exec "$build_dir/tessivo"
