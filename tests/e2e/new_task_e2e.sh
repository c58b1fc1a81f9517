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

source "$top/tests/e2e/e2e_lib.sh"
e2e_isolate "$@"
e2e_setup
start_service
step "page address $address"
prepare_run

# --- first run: the new task ------------------------------------------------------------
step "first start"
start_program
new_task "片段clip"
click_time=$(date +%s.%N)
step "new-task window $new_task_window"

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
