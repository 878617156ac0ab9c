#!/usr/bin/env bash
# The demo: builds a development client pointed at the local stand-in service, starts the
# stand-in and then the client, which turns its startup page into the demo workbench.
# Installs what it needs on a fresh Debian machine. The demo keeps a data folder of its own in
# the build folder; a real install's is never touched. With no desktop session (no DISPLAY) the
# client runs on a virtual display of its own, and the script says how to look at it. Ctrl+C
# ends the client (which ends its helpers), the stand-in and the virtual display, in that order.
#   TESSIVO_BUILD_DIR  the build folder, build/dev by default; the test script's (build/test)
#                      can be shared: the demo then takes the port that build points at
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
source scripts/dev-build.sh
source scripts/xvfb.sh

configure_dev_build
# The client alone (the stand-in helper is put beside it as part of it); the tests are the
# test script's.
cmake --build "$build_dir" --target tessivo -j"$(nproc)"

# The demo's own home: its data folder (accounts, node token, web profile, log) and the engine's
# trust store live here.
demo_home="$build_dir/demo-home"
data_home="$demo_home/.local/share"
mkdir -p "$data_home" "$demo_home/.config" "$demo_home/.cache"
trust_standin_ca "$demo_home/.pki/nssdb" >/dev/null

[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

# Every process the demo client starts inherits this mark, even once the client is gone.
run_mark="TESSIVO_DEMO_RUN=$$-$RANDOM"
client="" standin="" vnc=""

alive() {
  [ -n "$1" ] && [ -e "/proc/$1" ] && ! grep -qs ') Z ' "/proc/$1/stat"
}
marked_processes() {
  grep -lsxzF "$run_mark" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 || true
}
end_process() {
  if alive "$1"; then
    kill -TERM "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}
# The client first, while its display and service are still there: it ends its own helpers.
stop() {
  trap - INT TERM EXIT
  echo "Ending the demo."
  end_process "$client"
  local left
  left=$(marked_processes | tr '\n' ' ')
  if [ -n "${left// /}" ]; then
    echo "Still running after the client ended, now killed: $left" >&2
    kill -KILL $left 2>/dev/null || true
  fi
  end_process "$standin"
  end_process "$vnc"
  end_process "${XVFB_PID:-}"
  echo "Nothing of the demo is left running."
}

# Background processes get process groups of their own (job control), so that Ctrl+C reaches
# only this script, which then ends them in order.
virtual=""
if [ -z "${DISPLAY:-}" ]; then
  set -m
  start_xvfb
  set +m
  virtual=1
fi
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -n "$virtual" ]; then
  echo "No desktop session: the client runs on the virtual display $DISPLAY, which has no tray."
  if command -v import >/dev/null; then
    echo "  A screenshot of it: DISPLAY=$DISPLAY import -window root demo.png"
  else
    echo "  A screenshot of it: DISPLAY=$DISPLAY xwd -root -silent | convert xwd:- demo.png" \
      "(xwd from x11-apps, convert from imagemagick)"
  fi
  if command -v x11vnc >/dev/null; then
    vnc_log="$build_dir/x11vnc.log"
    set -m
    x11vnc -display "$DISPLAY" -localhost -nopw -forever -shared -autoport 5900 >"$vnc_log" 2>&1 &
    vnc=$!
    set +m
    # x11vnc names its port once it listens.
    for _ in $(seq 100); do
      grep -qs '^PORT=' "$vnc_log" && break
      alive "$vnc" || break
      sleep 0.05
    done
    if vnc_port=$(sed -n 's/^PORT=//p' "$vnc_log") && [ -n "$vnc_port" ]; then
      echo "  Live view: a VNC viewer on localhost:$vnc_port (from another machine: ssh -L $vnc_port:localhost:$vnc_port this-machine)"
    else
      echo "  x11vnc did not start (see $vnc_log)."
    fi
  else
    echo "  For a live view, install x11vnc (apt-get install x11vnc): the next run starts it on this display."
  fi
fi

port_file="$build_dir/standin.port"
rm -f "$port_file"
set -m
python3 tools/standin-service/standin_service.py --port "$port" --quiet --port-file "$port_file" \
  --cert "$build_dir/standin-ca/server.pem" --key "$build_dir/standin-ca/server.key" >/dev/null &
standin=$!
set +m
for _ in $(seq 200); do
  [ -s "$port_file" ] && break
  alive "$standin" || break
  sleep 0.05
done
if [ ! -s "$port_file" ]; then
  echo "The stand-in service did not start on port $port." >&2
  exit 1
fi
echo "Stand-in service: https://localhost:$port (control API under /__standin/, see tools/standin-service/README.md)"
echo "Demo data folder: $data_home/com.brennick.tessivo (log: logs/tessivo.log in it)"
if [ -n "$virtual" ]; then
  echo "Ctrl+C ends the demo."
else
  echo "Quit from the client's tray icon, or press Ctrl+C here."
fi

# Moving HOME would hide the desktop's X authority file from the client.
[ -n "${DISPLAY:-}" ] && [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ] && export XAUTHORITY="$HOME/.Xauthority"
# The engine's report of its graphics set-up at every start says nothing about the demo.
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-qt.webenginecontext.info=false}"
set -m
env HOME="$demo_home" XDG_DATA_HOME="$data_home" XDG_CONFIG_HOME="$demo_home/.config" \
  XDG_CACHE_HOME="$demo_home/.cache" "$run_mark" "$build_dir/tessivo" &
client=$!
set +m
set +e
wait "$client"
status=$?
set -e
client=""
exit "$status"
