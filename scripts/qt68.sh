#!/usr/bin/env bash
# The test run's stage on Qt 6.8, the engine the Windows client ships with: in the Debian 13 root
# (scripts/debian13.sh, made or kept) it builds the client, its tests and the benchmark programs
# against that root's Qt in build/qt68, shows which engine the client runs on and fails unless it
# is 6.8, runs the unit and end-to-end tests, and makes one quick pass of the benchmarks.
# Arguments go to ctest (e.g. -L unit, -R printing) and run those tests alone, without the pass;
# --build-only builds and shows the engine, and runs nothing.
# TESSIVO_QT68_BUILD_DIR and TESSIVO_QT68_PORT (the stand-in service's port, 47446) pick the
# build folder and the port.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${TESSIVO_IN_DEBIAN13:-}" != 1 ]; then
  source scripts/debian13.sh
  in_debian13 env TESSIVO_IN_DEBIAN13=1 bash scripts/qt68.sh "$@"
  exit
fi

# The root holds what install-deps.sh names: it is made again whenever that script changes.
source scripts/dev-build.sh
build_dir=$(realpath -m "${TESSIVO_QT68_BUILD_DIR:-build/qt68}")
build_for_tests "$build_dir" "${TESSIVO_QT68_PORT:-47446}"

# The Qt the client loads and the Chromium inside it; the end-to-end tests check that its pages
# run on that Chromium.
engine=$("$build_dir/tessivo" --version | sed -n 2p)
echo "== the client runs on $engine"
case "$engine" in
  "Qt 6.8."*) ;;
  *)
    echo "the 6.8 stage built against another Qt" >&2
    exit 1
    ;;
esac

[ "${1:-}" != --build-only ] || exit 0

enter_test_environment
ctest --test-dir "$build_dir" --output-on-failure --timeout 600 "$@"
[ $# -eq 0 ] || exit 0

TESSIVO_BENCH_PREBUILT="$build_dir" bash bench/run.sh --quick
