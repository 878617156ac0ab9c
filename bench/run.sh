#!/usr/bin/env bash
# Builds the client and its floors in Release, runs every benchmark against the local stand-in
# service on a virtual display of its own, prints the table and writes it to bench/results.md.
#   bench/run.sh            the full run (7 rounds)
#   bench/run.sh --quick    one round with small counts, to show that everything still runs
#   bench/run.sh --soak [--faults [--seed N]] [--quick]   a day of use in one client (with faults)
# Further arguments go to the driver (e.g. --rounds 3, --only cold,memory, --out FILE).
# TESSIVO_BENCH_PREBUILT=<build dir> runs the programs a test build made instead of building.
set -euo pipefail
cd "$(dirname "$0")/.."

# The fault soak jumps the client's clock with libfaketime, which only that stage needs.
case " $* " in
  *" --faults "*) bash scripts/install-deps.sh libfaketime ;;
  *) bash scripts/install-deps.sh ;;
esac
source scripts/dev-build.sh

if [ -n "${TESSIVO_BENCH_PREBUILT:-}" ]; then
  # The programs a test build made (configured with -DTESSIVO_BENCH=ON), for the test run's quick
  # pass: nothing is configured or built here, and its stand-in CA is used as it is.
  build_dir=$(realpath -m "$TESSIVO_BENCH_PREBUILT")
  driver="$build_dir/bench/tessivo_bench"
  if [ ! -x "$driver" ]; then
    echo "no benchmark driver in $build_dir: configure that build with -DTESSIVO_BENCH=ON" >&2
    exit 1
  fi
else
  port=${TESSIVO_BENCH_PORT:-47445}
  build_dir=$(realpath -m "${TESSIVO_BENCH_BUILD_DIR:-build/bench}")
  driver="$build_dir/tessivo_bench"
  configure_standin_build bench "$build_dir" "$port" -DCMAKE_BUILD_TYPE=Release
fi
# A trust store for the engine with the stand-in's CA in it, copied into every run's home: both
# sides then trust the stand-in as a user's machine trusts the real service, instead of paying
# a certificate-error detour (~100 ms on the first load) that only the test CA causes.
nss_db="$build_dir/standin-nssdb"
trust_standin_ca "$nss_db"
export BENCH_NSS_DB="$nss_db"
if [ -z "${TESSIVO_BENCH_PREBUILT:-}" ]; then
  cmake --build "$build_dir" --target bench_programs -j"$(nproc)"
fi

# Qt WebEngine refuses to start its sandbox as root; outside root it stays on.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
# Everything talks to loopback; an inherited proxy would only add a hop to one side.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

source scripts/xvfb.sh
start_xvfb

args=(--out "bench/results.md")
[ "${1:-}" = "--quick" ] && args=(--out "$build_dir/results-quick.md")
driver_pid=""
# The driver ends what it started on SIGTERM; Xvfb goes with this script.
stop() {
  if [ -n "$driver_pid" ]; then
    kill "$driver_pid" 2>/dev/null || true
    wait "$driver_pid" 2>/dev/null || true
  fi
  kill "$XVFB_PID" 2>/dev/null || true
}
trap stop EXIT
trap 'exit 130' INT TERM HUP
"$driver" "${args[@]}" "$@" &
driver_pid=$!
set +e
wait "$driver_pid"
status=$?
set -e
driver_pid=""
exit "$status"
