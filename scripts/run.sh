#!/usr/bin/env bash
# Installs what is missing, builds, starts the sample video service and then Fernlatch.
# Paste the printed address into "新建" -> "视频网址" to try the whole road offline.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
BUILD_DIR=${BUILD_DIR:-$top/build} "$top/scripts/build.sh" -DBUILD_TESTING=OFF
build=${BUILD_DIR:-$top/build}
app="$build/src/app"

address=$("$top/scripts/sample-service/start.sh" 0)
echo
echo "Sample video page to paste into the new-task window:"
echo "    $address"
echo
trap '"$top/scripts/sample-service/start.sh" --stop' EXIT

# The program keeps its task list in ./config, relative to the folder it starts in.
cd "$app"
mkdir -p config
./fernlatch
