#!/usr/bin/env bash
# Starts the sample video service in the background and prints the page address to paste
# into the program.
#   start.sh [PORT] [--rate BYTES_PER_SECOND] [--uuid HEX32]   PORT 0 (default): a free port
#   start.sh --stop                                            ends the one started here
# Its pid and request log are kept in $SAMPLE_SERVICE_DIR (default /tmp/fernlatch-sample-service).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
state=${SAMPLE_SERVICE_DIR:-${TMPDIR:-/tmp}/fernlatch-sample-service}
mkdir -p "$state"

stop_running() {
  if [ -s "$state/pid" ]; then
    pid=$(cat "$state/pid")
    # Only our own service: the pid must still belong to sample_service.py.
    if tr '\0' ' ' 2>/dev/null < "/proc/$pid/cmdline" | grep -q sample_service.py; then
      kill "$pid"
    fi
    rm -f "$state/pid"
  fi
}

if [ "${1:-}" = "--stop" ]; then
  stop_running
  exit 0
fi

stop_running
: > "$state/address"
nohup python3 "$here/sample_service.py" "$@" > "$state/address" 2> "$state/requests.log" < /dev/null &
echo $! > "$state/pid"
for _ in $(seq 100); do
  if [ -s "$state/address" ]; then
    address=$(head -n 1 "$state/address")
    echo "$address"
    echo "sample video service running (pid $(cat "$state/pid")); requests: $state/requests.log;" \
         "stop it with: $0 --stop" >&2
    exit 0
  fi
  if ! kill -0 "$(cat "$state/pid")" 2> /dev/null; then break; fi
  sleep 0.1
done
echo "the sample video service did not start:" >&2
cat "$state/requests.log" >&2
stop_running
exit 1
