# Window frames on an X display under a window manager, for the desktop scripts. Sourced, not
# run.

# geometry WINDOW: "x y width height" of the window's outermost ancestor below the root (its
# frame under a window manager, the window itself without one), from the X server.
geometry() {
  local window=$1 root parent
  root=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
  while :; do
    parent=$(xwininfo -tree -id "$window" | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')
    [ -n "$parent" ] && [ "$parent" != "$root" ] || break
    window=$parent
  done
  xwininfo -id "$window" | awk '
    /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }'
}
# framed WINDOW: the window manager has framed the window (and says so).
framed() { xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '= '; }

# start_openbox: the window manager of the private display, started after e2e_setup. Now and
# then openbox cannot open a display that has just started: it is started again.
start_openbox() {
  local attempt pid
  for attempt in 1 2 3; do
    openbox --sm-disable >>"$work/openbox.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    # Ready, or gone.
    wait_for 15 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' ||
      ! kill -0 $pid 2>/dev/null" || break
    kill -0 "$pid" 2>/dev/null && return 0
  done
  fail "openbox did not start: $(tail -n 3 "$work/openbox.log")"
}
