#!/usr/bin/env bash
# Builds the client and runs every test: unit tests and the end-to-end tests of the real client
# under a virtual X display of its own. Installs what it needs on a fresh Debian machine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build_dir=${TESSIVO_BUILD_DIR:-build/test}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" -j"$(nproc)"

# Qt WebEngine refuses to start its sandbox as root; outside root it stays on.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

source scripts/xvfb.sh
start_xvfb

ctest --test-dir "$build_dir" --output-on-failure --timeout 300 "$@"
