#!/usr/bin/env bash
# Installs what is missing, checks the format, builds with warnings as errors and runs every
# test; then runs them again in a second build with AddressSanitizer and UndefinedBehavior-
# Sanitizer. The tests run in a private network namespace with only loopback, so nothing they
# start reaches the network. SANITIZE=0 skips the sanitizer build. Last, when clang is there,
# scripts/fuzz.sh fuzzes each target of tests/fuzz for FUZZ_SECONDS (default 60); FUZZ=0 skips
# it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
sanitize_build=${SANITIZE_BUILD_DIR:-$top/build-sanitize}
sanitize=${SANITIZE:-1}
fuzz=${FUZZ:-1}
"$top/scripts/install-deps.sh"
# Before anything slow: every tracked C++ file must match .clang-format.
"$top/scripts/check-format.sh"
"$top/tests/e2e/corpus/players/install.sh"
BUILD_DIR=$build "$top/scripts/build.sh" -DFERNLATCH_WERROR=ON -DBUILD_TESTING=ON
if [ "$sanitize" = 1 ]; then
  # No -Werror here: the warnings are held by the build above, and GCC's instrumentation gives
  # false array-bounds and uninitialized warnings. Tests are listed when ctest runs them
  # (PRE_TEST), so the listing also runs with the sanitizer options below.
  BUILD_DIR=$sanitize_build "$top/scripts/build.sh" -DFERNLATCH_WERROR=OFF -DBUILD_TESTING=ON \
    -DFERNLATCH_SANITIZE=ON -DFERNLATCH_BENCH=OFF -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST
fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
run_tests="ctest --output-on-failure --timeout 600 -j2"
sanitizer_env="LSAN_OPTIONS=suppressions=$top/tests/lsan-suppressions.txt:print_suppressions=0"
sanitizer_env+=" UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
sanitizer_env+=" ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
steps="cd '$build' && $run_tests"
if [ "$sanitize" = 1 ]; then
  steps+=" && echo 'Sanitizer build:' && cd '$sanitize_build' && env $sanitizer_env $run_tests"
fi
if [ "$fuzz" = 1 ] && command -v "${FUZZ_CXX:-clang++}" >/dev/null; then
  # Built here as the user; only the runs go into the namespace.
  FUZZ_STEP=build "$top/scripts/fuzz.sh"
  steps+=" && echo 'Fuzzing:' && env FUZZ_STEP=run FUZZ_SECONDS=${FUZZ_SECONDS:-60}"
  steps+=" FUZZ_BUILD_DIR='${FUZZ_BUILD_DIR:-$top/build-fuzz}' '$top/scripts/fuzz.sh'"
fi
$SUDO unshare -n bash -c "ip link set lo up && $steps"
