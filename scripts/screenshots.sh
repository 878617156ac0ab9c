#!/usr/bin/env bash
# Makes a screenshot of every screen of the real client against the stand-in service: the
# startup page in each of its states, the workbench and its right-click menu, the post viewer and
# the tray menu, as PNGs in docs/screenshots/ (or the folder given). Builds the development client
# and the screenshot driver (tools/screenshots) in the demo's build folder, and runs them on a
# virtual display of their own with a tray host. Not part of the test run; it uses the demo's
# stand-in port, so it does not run beside the demo.
#   scripts/screenshots.sh [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
source scripts/dev-build.sh
source scripts/xvfb.sh

out_dir=$(realpath -m "${1:-docs/screenshots}")
configure_dev_build
cmake --build "$build_dir" --target tessivo_screenshots -j"$(nproc)"

# The post viewer is shown a post from a second stand-in that answers for the post host, with a
# certificate from the same test authority (and for localhost, for the stand-in's control calls).
ca_dir="$build_dir/standin-ca"
if ! openssl verify -CAfile "$ca_dir/ca.pem" "$ca_dir/xiaohongshu.pem" >/dev/null 2>&1; then
  (
    umask 077
    openssl req -new -newkey rsa:2048 -nodes -subj "/CN=www.xiaohongshu.com" \
      -keyout "$ca_dir/xiaohongshu.key" -out "$ca_dir/xiaohongshu.csr" 2>/dev/null
    openssl x509 -req -in "$ca_dir/xiaohongshu.csr" -CA "$ca_dir/ca.pem" -CAkey "$ca_dir/ca.key" \
      -set_serial "0x$(openssl rand -hex 8)" -days 30 -sha256 -out "$ca_dir/xiaohongshu.pem" \
      -extfile <(printf '%s\n' 'basicConstraints=CA:FALSE' 'keyUsage=digitalSignature,keyEncipherment' \
        'extendedKeyUsage=serverAuth' 'subjectAltName=DNS:www.xiaohongshu.com,DNS:localhost') 2>/dev/null
    rm -f "$ca_dir/xiaohongshu.csr"
  )
fi
# The engine trusts the test authority as the demo's does: no certificate errors in the output.
export TESSIVO_SCREENSHOT_NSSDB="$build_dir/screenshots-nssdb"
trust_standin_ca "$TESSIVO_SCREENSHOT_NSSDB" >/dev/null

[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
# The driver gives each client the proxy it needs.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

start_xvfb
mkdir -p "$out_dir"
"$build_dir/tests/e2e/screenshots/tessivo_screenshots" "$out_dir"
