#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ (or $FUZZ_BUILD_DIR) and runs each for
# FUZZ_SECONDS seconds (default 60), two at a time, starting from its seed inputs in
# tests/fuzz/corpus/<target>/. Fails when any target crashes or breaks an invariant; the input
# that did it is kept in build-fuzz/artifacts/ (replay it with: build-fuzz/tests/fuzz/TARGET FILE).
# New inputs the fuzzer finds go to build-fuzz/corpus/, never into the committed seeds.
# The targets that open sockets (proxy, WinINet) use loopback only; run this inside
# `unshare -n` as scripts/test.sh does. FUZZ_STEP=build only builds, FUZZ_STEP=run only runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$top/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
cxx=${FUZZ_CXX:-clang++}
step=${FUZZ_STEP:-all}

targets=()
while IFS= read -r line; do targets+=("$line"); done < <(
  sed -n 's/^fl_add_fuzz_target(\([a-z_]*\) .*/\1/p' "$top/tests/fuzz/CMakeLists.txt")

if [ "$step" != run ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="$cxx" -DFERNLATCH_FUZZ=ON -DBUILD_TESTING=ON -DFERNLATCH_BENCH=OFF \
    -DFERNLATCH_WERROR=OFF >/dev/null
  cmake --build "$build" --target "${targets[@]}"
fi
[ "$step" != build ] || exit 0

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$top/tests/lsan-suppressions.txt:print_suppressions=0
mkdir -p "$build/artifacts" "$build/logs"

run_target() {
  local target=$1
  local corpus=$build/corpus/$target
  mkdir -p "$corpus"
  # -timeout: one input may take at most this long (a hang is a failure too).
  if "$build/tests/fuzz/$target" "$corpus" "$top/tests/fuzz/corpus/$target" \
      -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -max_len=8192 \
      -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 \
      >"$build/logs/$target.log" 2>&1; then
    echo "fuzz: $target: $(grep -m1 -oE 'stat::number_of_executed_units: *[0-9]+' \
      "$build/logs/$target.log" | grep -oE '[0-9]+$') inputs, no failure"
  else
    echo "fuzz: $target FAILED; log: $build/logs/$target.log" >&2
    tail -n 40 "$build/logs/$target.log" >&2
    return 1
  fi
}
export -f run_target
export build top seconds

start=$SECONDS
printf '%s\n' "${targets[@]}" | xargs -P 2 -I{} bash -c 'run_target {}'
echo "fuzz: ${#targets[@]} targets, $((SECONDS - start)) s"
