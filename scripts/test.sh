#!/usr/bin/env bash
# Builds a client pointed at the local stand-in service and runs every test: unit tests and the
# end-to-end tests of the real client under a virtual X display of its own, the same on Qt 6.8 in
# a Debian 13 root (scripts/qt68.sh) with that release's package, then the Windows check (every
# source type-checked for Windows, the plain Win32 units under Wine: scripts/windows-check.sh), the
# unit tests under the sanitizers (scripts/sanitizers.sh) and each fuzz target for a short while
# (fuzz/run.sh). Installs what it needs on a fresh Debian machine. Extra arguments go to ctest
# (e.g. -L unit, -R client_start) and run those tests alone, without the later stages.
set -euo pipefail
cd "$(dirname "$0")/.."

# debootstrap makes the Debian 13 root (scripts/debian13.sh), in the background below.
bash scripts/install-deps.sh debootstrap
source scripts/dev-build.sh
# The whole run checks the style first; a run of chosen tests (while work is in progress) does not.
[ $# -gt 0 ] || bash scripts/format.sh --check

build_dir=$(realpath -m "${TESSIVO_BUILD_DIR:-build/test}")
# The whole run makes the Debian 13 root and the Qt 6.8 build meanwhile, at the lowest priority:
# that is mostly downloads and unpacking at first, and the end-to-end tests below mostly wait on
# the engine and the stand-in, which leaves the processor idle for it.
qt68_build_log=$(realpath -m build/qt68-build.log)
qt68_build=""
stop_qt68_build() { [ -z "$qt68_build" ] || kill -- "-$qt68_build" 2>/dev/null || true; }
if [ $# -eq 0 ]; then
  mkdir -p build
  # A session of its own, so that a run that stops early ends all of it.
  setsid nice -n 19 bash scripts/qt68.sh --build-only >"$qt68_build_log" 2>&1 &
  qt68_build=$!
  trap stop_qt68_build EXIT
fi
# The end-to-end tests start the stand-in service themselves, on the port the build points at
# (standin_test_port: TESSIVO_TEST_PORT, else 47444); two builds tested side by side need two.
build_for_tests "$build_dir" "$standin_test_port"
enter_test_environment
# start_xvfb's own trap replaced the one above.
trap 'kill "$XVFB_PID" 2>/dev/null || true; stop_qt68_build' EXIT

ctest --test-dir "$build_dir" --output-on-failure --timeout 600 "$@"
[ $# -eq 0 ] || exit 0
wait "$qt68_build" || {
  tail -n 40 "$qt68_build_log" >&2
  echo "the Qt 6.8 build failed (all of it in $qt68_build_log)" >&2
  exit 1
}

# One quick pass of the benchmarks, whose figures are never judged here, and the short soak, whose
# goals are, then its fault mode with every kind of fault once (its seed printed, to repeat a
# failure); all with the programs this build made.
TESSIVO_BENCH_PREBUILT="$build_dir" bash bench/run.sh --quick
TESSIVO_BENCH_PREBUILT="$build_dir" bash bench/run.sh --soak --quick
TESSIVO_BENCH_PREBUILT="$build_dir" bash bench/run.sh --soak --faults --quick

bash scripts/package-acceptance.sh  # the release .deb, validated and run as an installer harness runs it
# The same tests on Qt 6.8, the engine the Windows client ships with, in the Debian 13 root, with
# the build made above; then that release's package, as an installer runs it there.
bash scripts/qt68.sh
bash scripts/package-acceptance.sh --debian13
bash scripts/windows-check.sh
bash scripts/sanitizers.sh
bash fuzz/run.sh "${TESSIVO_FUZZ_SECONDS:-15}"
