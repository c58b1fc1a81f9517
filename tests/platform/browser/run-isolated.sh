#!/usr/bin/env bash
# Runs a command in a private network namespace whose only interface is a working loopback,
# so that a browser or server started by it can reach 127.0.0.1 and nothing else. Needs root
# (or sudo). Example: tests/platform/browser/run-isolated.sh build/tests/platform/browser/browser_tests
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 command [args...]" >&2
  exit 2
fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
exec $SUDO unshare -n sh -c 'ip link set lo up && exec "$@"' isolated "$@"
