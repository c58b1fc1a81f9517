# Shared steps of the end-to-end scripts that drive the real program. Sourced, not run.
# The script calls e2e_isolate "$@" first: it runs itself again in a private network namespace
# with only loopback (root, or sudo), and the second time e2e_setup gives it a temporary work
# folder ($work), a private Xvfb display and private user folders. Every process a step starts
# goes into pids and is ended by pid when the script ends.

e2e_isolate() {
  if [ -z "${FL_E2E_ISOLATED:-}" ]; then
    export FL_E2E_ISOLATED=1
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo -E"
    exec $sudo unshare -n sh -c 'ip link set lo up && exec "$@"' e2e bash "$0" "$@"
  fi
}

pids=()
e2e_cleanup() {
  local status=$?
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "$status" -eq 0 ]; then rm -rf "$work"; else echo "kept for inspection: $work" >&2; fi
}

fail() {
  echo "e2e FAILED: $*" >&2
  for f in "$work"/app.log "$work"/service.log "$work"/stdout.log; do
    [ -f "$f" ] && { echo "--- $f" >&2; tail -n 20 "$f" >&2; }
  done
  [ -d "$run" ] && { echo "--- run folder" >&2; ls -laR "$run" >&2; }
  exit 1
}
step() { echo "e2e: $*"; }

# wait_for SECONDS COMMAND...: polls every 0.1 s.
wait_for() {
  local limit=$1
  shift
  local deadline=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

gbk() { printf '%s' "$1" | iconv -f UTF-8 -t GBK; }

# e2e_setup: work folder, display and user folders; run="$work/run" is where the program runs.
e2e_setup() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/fernlatch-e2e.XXXXXX")
  run="$work/run"
  trap e2e_cleanup EXIT
  # The server takes the first free display itself and writes its number once it listens:
  # two scripts started at once must never share one (a free-looking number chosen here could
  # be taken by the other before its server holds the lock).
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  wait_for 15 grep -q '^[0-9]' "$work/display" || fail "Xvfb did not start"
  display=":$(head -n 1 "$work/display")"
  export DISPLAY=$display
  wait_for 15 xdotool getdisplaygeometry >/dev/null 2>&1 || fail "Xvfb did not start"

  mkdir -p "$work/home/.local/share" "$work/home/.config" "$work/runtime" "$work/tmp"
  chmod 700 "$work/runtime"
  export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share"
  export XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
  export XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp"
  export FERNLATCH_TEST_LOG="$work/app.log"
  export QT_QPA_PLATFORM=xcb
}

# start_service [OPTIONS...]: the sample video service; address is its page address.
start_service() {
  python3 "$top/scripts/sample-service/sample_service.py" 0 "$@" >"$work/service.out" \
    2>"$work/service.log" &
  pids+=($!)
  wait_for 15 test -s "$work/service.out" || fail "the sample service printed no address"
  address=$(head -n 1 "$work/service.out")
}

# prepare_run: a run folder with the program in it (and an empty config folder).
prepare_run() {
  mkdir -p "$run/config"
  cp "$app" "$run/fernlatch"
}

start_program() {
  : >"$work/app.log"
  (cd "$run" && exec ./fernlatch) >>"$work/stdout.log" 2>&1 &
  app_pid=$!
  pids+=("$app_pid")
  wait_for 30 grep -q '^ready' "$work/app.log" || fail "the program did not get ready"
  main_window=$(xdotool search --name 'Fernlatch v2.0' | head -n 1)
  [ -n "$main_window" ] || fail "no main window"
}

close_program() {
  "$closer" "$main_window" || fail "could not ask the main window to close"
  local deadline=$((SECONDS + 30))
  while kill -0 "$app_pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the program did not end after its window closed"
    sleep 0.1
  done
  wait "$app_pid" 2>/dev/null || fail "the program ended with an error"
}

click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.2; }
typed() { xdotool type --delay 15 "$1"; sleep 0.2; }
# Characters outside the keyboard map cannot be typed reliably: xdotool maps each to a spare
# key for a moment, and a busy program reads the key after the map has changed back. They are
# pasted from the clipboard instead, as a user with such a keyboard would.
pasted() {
  printf '%s' "$1" | xclip -selection clipboard -quiet >/dev/null 2>&1 &
  pids+=($!)
  wait_for 10 sh -c '[ "$(xclip -selection clipboard -o 2>/dev/null)" = "$1" ]' sh "$1" ||
    fail "the clipboard did not take the text"
  xdotool key ctrl+v
  sleep 0.2
}

# new_task NAME: types the page address and NAME into the new-task window and clicks
# 立即下载 (the window stays open while it sniffs).
new_task() {
  click "$main_window" 21 25  # 图形按钮_新建
  wait_for 15 sh -c "xdotool search --name '新建任务' >/dev/null" || fail "no new-task window"
  new_task_window=$(xdotool search --name '新建任务' | head -n 1)
  click "$new_task_window" 200 20  # 编辑框_下载地址
  typed "$address"
  click "$new_task_window" 130 55  # 编辑框_文件名称
  pasted "$1"
  click "$new_task_window" 238 126  # 按钮1 立即下载
}
