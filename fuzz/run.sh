#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer) and
# runs each for the given number of seconds (default 20): first the saved crashers under
# fuzz/regressions/<target>/, then fuzzing from the seeds in fuzz/corpus/<target>/. Fails when
# any target crashes, leaks, trips a sanitizer or breaks one of its properties; the input is
# kept under build/fuzz/artifacts/<target>/. What the fuzzer learns stays in
# build/fuzz/corpus/<target>/ for the next run. Installs what it needs on a fresh Debian machine.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: fuzz/run.sh [seconds per target]" >&2
  exit 2
fi

# libFuzzer and the sanitizer runtimes come with clang; llvm brings the symbolizer for readable reports.
bash scripts/install-deps.sh clang libclang-rt-14-dev llvm

build_dir=$(realpath -m "${TESSIVO_FUZZ_BUILD_DIR:-build/fuzz}")
CC=clang CXX=clang++ cmake -S fuzz -B "$build_dir" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
mkdir -p "$build_dir/logs"

failed=()
while read -r target; do
  [ -n "$target" ] || continue
  binary="$build_dir/$target"
  log="$build_dir/logs/$target.log"
  artifacts="$build_dir/artifacts/$target/"
  mkdir -p "$build_dir/corpus/$target" "$artifacts"

  shopt -s nullglob
  regressions=(fuzz/regressions/"$target"/*)
  shopt -u nullglob
  if [ ${#regressions[@]} -gt 0 ] &&
     ! "$binary" -artifact_prefix="$artifacts" "${regressions[@]}" >"$log" 2>&1; then
    echo "$target: a saved crasher under fuzz/regressions/$target/ still fails:"
    grep -E '^(Running: |==fuzz==|SUMMARY|==[0-9]+==ERROR)' "$log" | head -20
    failed+=("$target")
    continue
  fi

  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1
           -artifact_prefix="$artifacts")
  [ -f "fuzz/dict/$target.dict" ] && options+=(-dict="fuzz/dict/$target.dict")
  if "$binary" "${options[@]}" "$build_dir/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    coverage=$(grep -oE 'cov: [0-9]+' "$log" | tail -n1)
    echo "$target: ${runs:-?} inputs in ${seconds} s, ${coverage:-cov: ?}, no failure"
  else
    echo "$target: FAILED (full log: $log)"
    sed -n '/==fuzz==\|ERROR: \(AddressSanitizer\|LeakSanitizer\|libFuzzer\)\|runtime error/,$p' "$log" | head -60
    failed+=("$target")
  fi
done <"$build_dir/targets.txt"

if [ ${#failed[@]} -gt 0 ]; then
  echo "Failing fuzz targets: ${failed[*]}. New failing inputs are kept under $build_dir/artifacts/;" >&2
  echo "replay one with: $build_dir/<target> <input file>" >&2
  exit 1
fi
