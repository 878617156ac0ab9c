#!/usr/bin/env bash
# Builds the client with the child-process facility's portable form (helper output read through
# QProcess, as the Windows build reads it) and runs the facility's tests and the local-component
# end-to-end tests against it. Called by scripts/test.sh, whose display, sandbox setting and
# proxy-free environment it runs in; builds only what those tests need, in a folder of its own
# beside the test build.
set -euo pipefail
cd "$(dirname "$0")/.."

tests=(tst_child_process tst_local_features)
source scripts/dev-build.sh
build_dir=$(realpath -m "${TESSIVO_BUILD_DIR:-build/test}")-portable

started=$SECONDS
configure_standin_build . "$build_dir" "$standin_test_port" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
  -DTESSIVO_PORTABLE_CHILD_PROCESS=ON -DTESSIVO_DEPRECATED_AS_ERRORS=ON
cmake --build "$build_dir" -j"$(nproc)" --target tessivo "${tests[@]}"
echo "Portable child-process build: $((SECONDS - started)) s"
ctest --test-dir "$build_dir" --output-on-failure --timeout 600 -R "^($(IFS='|'; echo "${tests[*]}"))\$"
echo "Portable child-process tests: done after $((SECONDS - started)) s"
