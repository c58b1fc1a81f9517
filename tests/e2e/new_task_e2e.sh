#!/usr/bin/env bash
# The program's main job on the real executable: a video page address typed into the new-task
# window becomes a downloaded ".mp4" that survives a restart as a finished task.
#
#   new_task_e2e.sh FERNLATCH_BINARY CLOSE_WINDOW_TOOL SOURCE_TOP
#
# Runs itself in a private network namespace with only loopback (root, or sudo), on a private
# Xvfb display, with the sample video service, in a temporary run folder with HOME and the XDG
# folders of its own. Exit 0 when every step holds; the first failing step is named.
set -euo pipefail

app=$1
closer=$2
top=$3

if [ -z "${FL_E2E_ISOLATED:-}" ]; then
  export FL_E2E_ISOLATED=1
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo -E"
  exec $sudo unshare -n sh -c 'ip link set lo up && exec "$@"' e2e bash "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/fernlatch-e2e.XXXXXX")
pids=()
cleanup() {
  local status=$?
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "$status" -eq 0 ]; then rm -rf "$work"; else echo "kept for inspection: $work" >&2; fi
}
trap cleanup EXIT

fail() {
  echo "e2e FAILED: $*" >&2
  for f in "$work"/app.log "$work"/service.log "$work"/stdout.log; do
    [ -f "$f" ] && { echo "--- $f" >&2; tail -n 20 "$f" >&2; }
  done
  [ -d "$work/run" ] && { echo "--- run folder" >&2; ls -la "$work/run" >&2; }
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

# --- display -----------------------------------------------------------------------------
display=""
for n in $(seq 90 189); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || fail "no free X display"
Xvfb "$display" -nolisten tcp -screen 0 1024x768x24 >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
wait_for 15 xdotool getdisplaygeometry >/dev/null 2>&1 || fail "Xvfb did not start"

# --- sample video service ----------------------------------------------------------------
python3 "$top/scripts/sample-service/sample_service.py" 0 >"$work/service.out" 2>"$work/service.log" &
pids+=($!)
wait_for 15 test -s "$work/service.out" || fail "the sample service printed no address"
address=$(head -n 1 "$work/service.out")
step "page address $address"

# --- run folder and private user folders --------------------------------------------------
run="$work/run"
mkdir -p "$run/config" "$work/home/.local/share" "$work/home/.config" "$work/runtime" "$work/tmp"
chmod 700 "$work/runtime"
cp "$app" "$run/fernlatch"
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp"
export FERNLATCH_TEST_LOG="$work/app.log"
unset QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb

start_program() {
  : >"$work/app.log"
  (cd "$run" && exec ./fernlatch) >"$work/stdout.log" 2>&1 &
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

# --- first run: the new task ------------------------------------------------------------
step "first start"
start_program
click "$main_window" 21 25  # 图形按钮_新建
wait_for 15 sh -c "xdotool search --name '新建任务' >/dev/null" || fail "no new-task window"
new_task=$(xdotool search --name '新建任务' | head -n 1)
step "new-task window $new_task"
click "$new_task" 200 20  # 编辑框_下载地址
typed "$address"
click "$new_task" 130 55  # 编辑框_文件名称
pasted "片段clip"
click_time=$(date +%s.%N)
click "$new_task" 238 126  # 按钮1 立即下载

wait_for 60 sh -c "! xdotool search --name '新建任务' >/dev/null 2>&1" ||
  fail "the new-task window stayed open (no video address was sniffed)"
step "task created $(echo "$(date +%s.%N) - $click_time" | bc 2>/dev/null || true)"

wait_for 60 test -f "$run/片段clip.mp4" || fail "the download did not finish as 片段clip.mp4"
[ ! -e "$run/片段clip.mp4.tmp" ] || fail "the partial file is still there"
cmp -s "$run/片段clip.mp4" "$top/scripts/sample-service/sample.mp4" ||
  fail "the downloaded bytes differ from the served video"
step "downloaded and renamed, bytes equal"
! grep -q '^messagebox' "$work/app.log" || fail "a message box was shown: $(grep '^messagebox' "$work/app.log")"

# The task is in the list file: finished, one task, our file name.
check_list() {
  local list="$run/config/edown.ini"
  [ -f "$list" ] || fail "$1: no task-list file"
  grep -aqF "$(gbk '文件名称=片段clip.mp4')" "$list" || fail "$1: the task is not in the list file"
  grep -aqF "$(gbk '下载状态=4')" "$list" || fail "$1: the task is not Finished"
  grep -aqF "$(gbk '列表总数=1')" "$list" || fail "$1: not exactly one task"
}
# The list on disk follows the run: the finished task is there before any close.
for _ in $(seq 50); do
  grep -aqF "$(gbk '下载状态=4')" "$run/config/edown.ini" 2>/dev/null && break
  sleep 0.1
done
check_list "during the first run"
close_program
check_list "after the first run"
step "first close: the task is stored as Finished"

# --- second run: the task comes back -------------------------------------------------------
step "second start"
start_program
check_list "during the second run"  # kept on disk after the load
close_program
check_list "after the second run"
step "second close: the task is still there, Finished"
echo "e2e PASSED"
