#!/usr/bin/env bash
# Installs the corpus's players exactly as package-lock.json pins them, into node_modules
# beside it; does nothing when they are installed already from this very lock file. No
# package's install scripts run: the corpus only serves the files they ship.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
stamp="$here/node_modules/.installed-from-lock"
if [ -f "$stamp" ] && cmp -s "$stamp" "$here/package-lock.json"; then
  exit 0
fi
npm ci --prefix "$here" --ignore-scripts --no-audit --no-fund --loglevel=error
cp "$here/package-lock.json" "$stamp"
