#!/usr/bin/env bash
# Installs what is missing, builds, and starts Fernlatch from its build folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
BUILD_DIR=${BUILD_DIR:-$top/build} "$top/scripts/build.sh" -DBUILD_TESTING=OFF
build=${BUILD_DIR:-$top/build}
app="$build/src/app"
cd "$app"
exec ./fernlatch
