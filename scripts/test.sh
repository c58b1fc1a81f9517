#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test. The tests run
# in a private network namespace with only loopback, so nothing they start reaches the network.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
# Before anything slow: every tracked C++ file must match .clang-format.
"$top/scripts/check-format.sh"
"$top/tests/e2e/corpus/players/install.sh"
BUILD_DIR=${BUILD_DIR:-$top/build} "$top/scripts/build.sh" -DFERNLATCH_WERROR=ON -DBUILD_TESTING=ON
build=${BUILD_DIR:-$top/build}
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO unshare -n bash -c "ip link set lo up && cd '$build' && ctest --output-on-failure --timeout 600 -j2"
