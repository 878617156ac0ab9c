#!/usr/bin/env bash
# Runs the unit tests under sanitizers: every unit test under AddressSanitizer and
# UndefinedBehaviorSanitizer (build/asan), and the tests of the code that is shared between
# threads (the startup state, the child-process facility) under ThreadSanitizer (build/tsan). Both
# builds are configured like scripts/test.sh's, with gcc's sanitizers. Installs what it needs on a
# fresh Debian machine. Fails when a test fails or a sanitizer reports anything.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
source scripts/dev-build.sh

# The unit tests of what other threads may touch: StartupState (atomics and its lock), command
# replies and the shell's queue onto the main thread (tst_threads runs them from real threads),
# and the child-process facility.
tsan_tests=(tst_load_protocol tst_open_workbench tst_child_process tst_threads)

# Configures a build like scripts/test.sh's with the given compiler and linker flags.
configure() {
  local dir=$1 flags=$2
  # -O1 and line tables only keep the builds quick and the reports' stacks close to the source.
  configure_standin_build . "$dir" "$standin_test_port" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DCMAKE_CXX_FLAGS="$flags -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags"
}

# The unit tests as ctest lists them; each is built from the target of the same name.
unit_tests() {
  ctest --test-dir "$1" -N -L unit | sed -n 's/^ *Test *#[0-9]*: *\([^ ]*\)$/\1/p'
}

# The tests run on their own; none of them needs a display or the network.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
export QT_QPA_PLATFORM=offscreen
# Nor the test run's virtual display: through it Qt's offscreen platform loads GLX and the GL
# driver, which leaves an allocation that the leak sanitizer reports once the driver is unloaded.
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY

started=$SECONDS
asan=$(realpath -m build/asan)
configure "$asan" "-fsanitize=address,undefined -fno-sanitize-recover=undefined -D_GLIBCXX_ASSERTIONS"
mapfile -t tests < <(unit_tests "$asan")
[ ${#tests[@]} -gt 0 ] || { echo "no unit tests found in $asan" >&2; exit 1; }
cmake --build "$asan" -j"$(nproc)" --target "${tests[@]}"
echo "AddressSanitizer + UndefinedBehaviorSanitizer build: $((SECONDS - started)) s"
ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --test-dir "$asan" --output-on-failure --timeout 300 -j"$(nproc)" -L unit
echo "AddressSanitizer + UndefinedBehaviorSanitizer: done after $((SECONDS - started)) s"

started=$SECONDS
tsan=$(realpath -m build/tsan)
configure "$tsan" "-fsanitize=thread"
cmake --build "$tsan" -j"$(nproc)" --target "${tsan_tests[@]}"
echo "ThreadSanitizer build: $((SECONDS - started)) s"
run_tsan() {
  TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp:halt_on_error=1:second_deadlock_stack=1" \
    "$@" ctest --test-dir "$tsan" --output-on-failure --timeout 300 \
    -R "^($(IFS='|'; echo "${tsan_tests[*]}"))\$"
}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! run_tsan 2>&1 | tee "$log"; then
  # ThreadSanitizer cannot map its shadow memory under some kernels' address randomisation.
  if grep -q 'unexpected memory mapping' "$log"; then
    echo "ThreadSanitizer needs address randomisation off here: running again without it."
    run_tsan setarch "$(uname -m)" -R
  else
    exit 1
  fi
fi
echo "ThreadSanitizer: done after $((SECONDS - started)) s"
