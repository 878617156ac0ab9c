#!/usr/bin/env bash
# The demo: builds a development client pointed at the local stand-in service, starts the
# stand-in and then the client, which turns its startup page into the demo workbench.
# Installs what it needs on a fresh Debian machine. With no desktop session (no DISPLAY), the
# client runs on a virtual display of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

port=47443
build_dir=$(realpath -m "${TESSIVO_BUILD_DIR:-build/dev}")
bash tools/standin-service/make-test-ca.sh "$build_dir/standin-ca" >/dev/null
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSIVO_SERVICE_ORIGIN="https://localhost:$port" \
  -DTESSIVO_EXTRA_CA="$build_dir/standin-ca/ca.pem" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"

[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

if [ -z "${DISPLAY:-}" ]; then
  source scripts/xvfb.sh
  start_xvfb
  echo "No desktop session: the client runs on the virtual display $DISPLAY."
fi

python3 tools/standin-service/standin_service.py --port "$port" \
  --cert "$build_dir/standin-ca/server.pem" --key "$build_dir/standin-ca/server.key" &
standin=$!
trap 'kill "$standin" 2>/dev/null || true; [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true' EXIT
echo "Stand-in service: https://localhost:$port (control API under /__standin/, see tools/standin-service/README.md)"

"$build_dir/tessivo"
