#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing, and npm when no npm
# came with nodejs. Needs root.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$here/packages.txt")
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
updated=false
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update
  updated=true
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
# Some nodejs builds carry npm (and conflict with the npm package); Debian's does not.
if ! command -v npm >/dev/null; then
  $updated || $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends npm
fi
