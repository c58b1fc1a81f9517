#!/usr/bin/env bash
# The real program killed outright (SIGKILL) at the moments where its files change, one row of
# the table at a time, and started again: every task comes back with the right state (a
# download cut off comes back Paused, a finished task stays finished), the list file is always
# a whole file, and each interrupted download, started again, ends in a file whose sha256 is
# the served video's, with no partial file or control record left behind.
#
#   crash_table_e2e.sh FERNLATCH_BINARY CLOSE_WINDOW_TOOL SOURCE_TOP [ROW...]
#
# Isolation as new_task_e2e.sh (loopback only, private Xvfb and user folders). The sample
# service serves a 6 MiB video at 100 KiB/s per answer, so a download over five connections
# takes about 12 s and each kill point can be waited for. Downloads other than the one that is
# sniffed start from a task-list file written here: a task Paused without resume bytes, which
# the start button downloads from zero like a new task (the browser is only needed once). The
# stream row's task names an HLS master playlist of the same service, made at test time with
# pieces of about 200 KiB each, so that each piece takes two seconds.
set -euo pipefail

app=$1
closer=$2
top=$3
source "$top/tests/e2e/e2e_lib.sh"
e2e_isolate "$@"
shift 3
e2e_setup

# --- the served video ------------------------------------------------------------------------
video="$work/video.mp4"
video_size=$((6 * 1024 * 1024))
sample="$top/scripts/sample-service/sample.mp4"
{ cat "$sample"; head -c $((video_size - $(stat -c %s "$sample"))) /dev/urandom; } >"$video"
video_sha=$(sha256sum "$video" | cut -d' ' -f1)
uuid=0123456789abcdef0123456789abcdef
hls="$work/hls"
mkdir -p "$hls"
start_service --uuid "$uuid" --rate 102400 --video "$video" --hls "$hls"
sign=$(cd "$top/scripts/sample-service" &&
  python3 -c 'import sys, sample_service as s; print(s.sign(sys.argv[1]))' "$uuid")
video_url="${address%%/v/hero/*}/vcloud/hero/$uuid.mp4?sign=$sign"
stream_url="${address%%/v/hero/*}/vcloud/hero/hls/master.m3u8"
# The address of the tasks write_list writes (the stream row names its playlist instead).
list_url=$video_url

# --- the list file ---------------------------------------------------------------------------
list="$run/config/edown.ini"

# The list as text: UTF-8, no CR. Fails on bytes that are not GBK.
list_text() { iconv -f GBK -t UTF-8 <"$list" | tr -d '\r'; }
# field SECTION KEY: a value of the list file (empty when missing).
field() {
  list_text 2>/dev/null | awk -v s="[$1]" -v k="$2=" '
    /^\[/ { in_s = ($0 == s); next }
    in_s && index($0, k) == 1 { print substr($0, length(k) + 1); exit }'
}

# write_list "NAME STATE" ...: a list of tasks in the run folder; Paused ones download the
# video from zero when started, Finished ones have no file.
write_list() {
  local i=0 entry name state
  : >"$list.utf8"
  for entry in "$@"; do
    i=$((i + 1))
    name=${entry% *}
    state=${entry##* }
    printf '[%d]\r\n下载地址=%s\r\n对象信息=%d\r\n下载状态=%d\r\n保存路径=%s/\r\n文件名称=%s\r\n' \
      "$i" "$list_url" $((1000 + i)) "$state" "$run" "$name" >>"$list.utf8"
    printf '文件大小=%d\r\n已下大小=0\r\n下载进度=0.00%%\r\n已用时间=0\r\n' \
      "$([ "$state" = 4 ] && echo "$video_size" || echo 0)" >>"$list.utf8"
  done
  printf '[任务总数]\r\n列表总数=%d\r\n' "$i" >>"$list.utf8"
  iconv -f UTF-8 -t GBK <"$list.utf8" >"$list"
  rm "$list.utf8"
}

# check_whole WHAT NAME...: the list file is one whole file naming exactly these tasks in order.
check_whole() {
  local what=$1 i=0 name
  shift
  [ -f "$list" ] || fail "$what: no list file"
  list_text >/dev/null 2>&1 || fail "$what: the list file is not GBK text"
  [ "$(tail -c 2 "$list" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "$what: the list file is cut"
  [ "$(list_text | tail -n 2 | paste -sd " ")" = "[任务总数] 列表总数=$#" ] ||
    fail "$what: the list file does not end with its count $#: $(list_text | tail -n 2)"
  for name in "$@"; do
    i=$((i + 1))
    [ "$(field "$i" 文件名称)" = "$name" ] || fail "$what: task $i is not $name"
  done
}

# expect_state WHAT SECTION STATE
expect_state() {
  [ "$(field "$2" 下载状态)" = "$3" ] ||
    fail "$1: task $2 is in state '$(field "$2" 下载状态)', not $3"
}

# --- the main window -------------------------------------------------------------------------
# Row r (1-based) of 超级列表框1 (at y 50, a header, then rows of 18 pixels).
select_row() { click "$main_window" 60 $((84 + 18 * ($1 - 1))); }
# The toolbar: 图形按钮_开始, 图形按钮_暂停, 图形按钮_删除; the last click returns at once.
press() {
  local x
  case $1 in start) x=62 ;; pause) x=103 ;; delete) x=144 ;; esac
  xdotool mousemove --window "$main_window" "$x" 25 click 1
}

# Every video answer the service began has ended (it logs one count per answer).
service_idle() {
  [ "$(grep -c '"GET /vcloud/.* 20[06] ' "$work/service.log")" = \
    "$(grep -c '^video bytes sent' "$work/service.log")" ]
}

# The kill, and the service's answers to the killed program ending with it.
kill_program() {
  kill -KILL "$app_pid" 2>/dev/null || step "  the program had ended before the kill"
  wait "$app_pid" 2>/dev/null || true
  wait_for 10 service_idle || fail "the service still sends to the killed program"
}

# Bytes of a file that are really on disk (the engine writes at offsets; holes stay holes).
written() { echo $(($(stat -c %b "$1" 2>/dev/null || echo 0) * 512)); }
record_of() { echo "$run/$1.tmp.flctl"; }

# Bytes the service has sent since the line count mark (see mark_service).
mark_service() { service_mark=$(wc -l <"$work/service.log"); }
sent_since_mark() {
  tail -n +$((service_mark + 1)) "$work/service.log" |
    awk '/^video bytes sent/ { n += $4 } END { print n + 0 }'
}

# check_done NAME: the finished file equals the video; no partial file, control record or
# numbered sibling of it is left.
check_done() {
  [ "$(sha256sum "$run/$1" | cut -d' ' -f1)" = "$video_sha" ] ||
    fail "$1 differs from the served video"
  local leftover
  leftover=$(cd "$run" && ls -A | grep -F "${1%.mp4}" | grep -vxF "$1" || true)
  [ -z "$leftover" ] || fail "$1 left files beside it: $leftover"
}

# finish SECTION NAME MAXFETCH [CHECK]: the task, Paused after a restart, is started and ends
# Finished in a file equal to the video (CHECK NAME, check_done by default), fetching at most
# MAXFETCH bytes; nothing of the download is left beside it.
finish() {
  local section=$1 name=$2 max=$3 check=${4:-check_done}
  mark_service
  select_row "$section"
  press start
  wait_for 60 sh -c '[ -f "$1" ] && [ ! -e "$1.tmp" ]' sh "$run/$name" ||
    fail "$name did not finish after the restart"
  wait_for 10 sh -c '[ "$(iconv -f GBK -t UTF-8 <"$1" | tr -d "\r" |
    awk -v s="[$2]" "/^\\[/ { i = (\$0 == s) } i && /^下载状态=/" )" = "下载状态=4" ]' \
    sh "$list" "$section" || fail "$name is not kept Finished"
  "$check" "$name"
  wait_for 10 service_idle || fail "the service still sends after $name finished"
  local fetched
  fetched=$(sent_since_mark)
  [ "$fetched" -le "$max" ] || fail "$name fetched $fetched bytes again, more than $max"
  step "  $name finished and checked ($check), $fetched bytes fetched after the restart"
}

fresh_run() {
  rm -rf "$run"
  prepare_run
}

# A hidden browser of this run is there (its folders are under $work).
browser_runs() { ps -eo args= | grep -F -- --remote-debugging-pipe | grep -qF -- "$work"; }

# kill_and_finish_paused NAME: the program killed and started again; the task NAME comes back
# whole and Paused, and finishes fetching again at most seven tenths of the video.
kill_and_finish_paused() {
  kill_program
  start_program
  check_whole "after the restart" "$1"
  expect_state "after the restart" 1 1
  finish 1 "$1" $((video_size * 7 / 10))
  close_program
}

# download_then_pause NAME: a Paused task NAME alone in the list is started, and paused once
# it has a control record and two fifths of the video on disk.
download_then_pause() {
  local name=$1
  write_list "$name 1"
  start_program
  select_row 1
  press start
  wait_for 30 sh -c '[ -f "$1" ] && [ $(($(stat -c %b "$2") * 512)) -ge $(($3 * 2 / 5)) ]' \
    sh "$(record_of "$name")" "$run/$name.tmp" "$video_size" || fail "no control record in time"
  select_row 1
  press pause
}

# --- the stream --------------------------------------------------------------------------------
# 40 s of picture and tone at a constant 1.6 Mbit/s, a key frame each second, cut into pieces
# of one second (an MPEG-TS media playlist and a master playlist naming it).
make_stream() {
  [ -f "$hls/master.m3u8" ] && return
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=40 \
    -f lavfi -i sine=frequency=440:sample_rate=44100:duration=40 -c:v libx264 -preset ultrafast \
    -g 25 -b:v 1600k -minrate 1600k -maxrate 1600k -bufsize 800k -x264-params nal-hrd=cbr \
    -pix_fmt yuv420p -c:a aac -b:a 64k -shortest "$work/stream-source.mp4" ||
    fail "ffmpeg could not make the stream's source"
  ffmpeg -nostdin -v error -y -i "$work/stream-source.mp4" -c copy -f hls -hls_time 1 \
    -hls_playlist_type vod -hls_segment_filename "$hls/p%03d.ts" -master_pl_name master.m3u8 \
    "$hls/index.m3u8" || fail "ffmpeg could not cut the stream"
}

# The decoded pictures of a file, one hash per frame.
video_frames() { ffmpeg -nostdin -v error -i "$1" -map 0:v -f framemd5 - | grep -v '^#' | cut -d, -f6; }

# check_stream NAME: the made .mp4 shows the source's pictures; neither its partial file, its
# track files nor its control record is left.
check_stream() {
  [ "$(video_frames "$run/$1" | sha256sum)" = "$(video_frames "$work/stream-source.mp4" | sha256sum)" ] ||
    fail "$1 does not show the stream's pictures"
  local leftover
  leftover=$(cd "$run" && ls -A | grep -F "${1%.mp4}" | grep -vxF "$1" || true)
  [ -z "$leftover" ] || fail "$1 left files beside it: $leftover"
}

# Pieces finished by a stream download as its control record counts them (all tracks); -1
# without a record.
record_pieces() {
  python3 -c '
import sys
try:
    b = open(sys.argv[1], "rb").read()
except OSError:
    b = b""
if b[:4] != b"FLSR":
    sys.exit(print(-1))
u = lambda at, n: int.from_bytes(b[at:at + n], "little")
at = 8
for _ in range(2):  # the address and the file
    at += 4 + u(at, 4)
for _ in range(3):  # the headers
    at += 1 + 4 + u(at + 1, 4)
count, at, done = u(at, 4), at + 4, 0
for _ in range(count):  # pieces, done, bytes
    done += u(at + 4, 4)
    at += 16
print(done)' "$1"
}

# The names of the pieces the service was asked for, from line FROM of its log on.
pieces_asked() {
  tail -n +"$1" "$work/service.log" | grep -o '"GET /vcloud/hero/hls/p[0-9]*\.ts' |
    sed 's/.*\///' | sort -u
}
# How many of the first N pieces (those a record or resume bytes count as done) were asked for
# from line FROM of the log on.
first_pieces_asked() {
  pieces_asked "$1" | awk -v n="$2" '{ if (substr($0, 2, 3) + 0 < n) k++ } END { print k + 0 }'
}

# --- the rows --------------------------------------------------------------------------------

# The new-task window is loading the page in the hidden browser: no task exists yet, so none
# comes back, the browser ends with the program, and the name is free for the same new task.
row_sniffing() {
  fresh_run
  start_program
  # The page holds its player back for 5 s, so the sniffing surely runs when the program is
  # killed: without it, an idle machine could end the whole sniffing, and the browser with
  # it, between two looks for the browser.
  local page=$address
  address="$page&hold=5000"
  new_task "嗅探中"
  address=$page
  wait_for 30 browser_runs || fail "no hidden browser while sniffing"
  kill_program
  # The hidden browser loses its DevTools pipe with the program and ends by itself.
  wait_for 20 eval '! browser_runs' || fail "the hidden browser outlived the killed program"
  start_program
  [ ! -e "$list" ] || [ "$(field 任务总数 列表总数)" = 0 ] || fail "a task came back"
  ! ls "$run" | grep -q '嗅探中' || fail "a file of the sniffed task is there"
  # No download was cut off here: the new task only has to start (its single connection
  # would take a minute to finish; the close's save pauses it).
  new_task "嗅探中"
  wait_for 60 sh -c "! xdotool search --name '新建任务' >/dev/null 2>&1" ||
    fail "the new task was not created after the restart"
  wait_for 30 sh -c '[ "$(stat -c %b "$1" 2>/dev/null || echo 0)" -gt 0 ]' sh "$run/嗅探中.mp4.tmp" ||
    fail "the new task did not download"
  close_program
  check_whole "after the close" "嗅探中.mp4"
  expect_state "after the close" 1 1
}

# A download of five connections killed early (its size is known, no control record yet), in
# the middle (a record is there) and near the end. The early one starts again from zero.
row_download() {
  local when=$1 name="下载$1.mp4" tmp
  tmp="$run/$name.tmp"
  fresh_run
  write_list "$name 1"
  start_program
  select_row 1
  press start
  case $when in
    early)
      wait_for 30 sh -c '[ "$(iconv -f GBK -t UTF-8 <"$1" | grep -a "^文件大小=" | tr -d "\r")" \
        = "文件大小=$2" ]' sh "$list" "$video_size" || fail "the size was never kept"
      ;;
    middle)
      wait_for 30 sh -c '[ -f "$1" ] && [ $(($(stat -c %b "$2") * 512)) -ge $(($3 * 2 / 5)) ]' \
        sh "$(record_of "$name")" "$tmp" "$video_size" || fail "no control record in time"
      ;;
    late)
      wait_for 30 sh -c '[ $(($(stat -c %b "$1") * 512)) -ge $(($2 * 9 / 10)) ]' \
        sh "$tmp" "$video_size" || fail "the download did not get near its end"
      ;;
  esac
  kill_program
  [ ! -e "$run/$name" ] || fail "the download ended before the kill"
  if [ "$when" = early ]; then
    [ ! -e "$(record_of "$name")" ] || fail "the early kill came after the first control record"
  fi
  step "  killed with $(written "$tmp") bytes on disk"
  start_program
  check_whole "after the restart" "$name"
  expect_state "after the restart" 1 1
  # From zero: the whole file, and what the first answer brings past its share before the
  # other connections take over.
  local max=$((video_size * 11 / 10))
  [ "$when" = early ] || max=$((video_size * 7 / 10))
  finish 1 "$name" "$max"
  close_program
}

# A pause and at once the kill: the resume bytes or the control record carry the download on.
row_paused() {
  local name="暂停后.mp4"
  fresh_run
  download_then_pause "$name"
  kill_and_finish_paused "$name"
}

# A paused download started again and killed at once, before its engine's first control
# record: what the pause kept must still carry it on.
row_resumed() {
  local name="继续后.mp4"
  fresh_run
  download_then_pause "$name"
  wait_for 10 sh -c 'ls "$1" | grep -qx "[0-9]*"' sh "$run/config" || fail "no resume file kept"
  sleep 0.5
  press start
  sleep 0.5
  kill_and_finish_paused "$name"
}

# A delete of a running download and at once the kill. The delete is kept with the next list
# write; a kill before it brings the task back whole (Paused, and it finishes). Either way
# the finished task beside it stays finished. (A delete leaves the partial file on disk.)
row_deleting() {
  local name="删除中.mp4"
  fresh_run
  write_list "$name 1" "已完成.mp4 4"
  start_program
  select_row 1
  press start
  wait_for 30 test -f "$(record_of "$name")" || fail "no control record in time"
  select_row 1
  press delete
  kill_program
  start_program
  if [ "$(field 1 文件名称)" = "$name" ]; then
    step "  the kill came before the delete was kept: the task is back"
    check_whole "after the restart" "$name" "已完成.mp4"
    expect_state "after the restart" 1 1
    expect_state "after the restart" 2 4
    finish 1 "$name" $((video_size * 9 / 10))
  else
    step "  the delete was kept"
    check_whole "after the restart" "已完成.mp4"
    expect_state "after the restart" 1 4
  fi
  close_program
}

# The window's close (its save stops the download, then writes its resume bytes and the list)
# and the kill at varied moments of it. After each restart the task is Paused and goes on from
# where a resume file or control record left it, never from byte 0.
row_closing() {
  local name="关闭时.mp4" delay
  fresh_run
  write_list "$name 1"
  start_program
  select_row 1
  press start
  wait_for 30 test -f "$(record_of "$name")" || fail "no control record in time"
  for delay in 0 0.005 0.01 0.015 0.02 0.03; do
    "$closer" "$main_window"
    sleep "$delay"
    kill_program
    grep -q '^saved' "$work/app.log" && step "  +$delay s: the save had ended" ||
      step "  +$delay s: killed before the save had ended"
    start_program
    check_whole "after the restart" "$name"
    expect_state "after the restart" 1 1
    mark_service
    select_row 1
    press start
    wait_for 10 sh -c 'tail -n +$(($2 + 1)) "$1" | grep -q "^video range"' \
      sh "$work/service.log" "$service_mark" || fail "the task did not start again"
    ! tail -n +$((service_mark + 1)) "$work/service.log" | grep -q '^video range 0-' ||
      fail "+$delay s: the download started again from byte 0"
    sleep 1
  done
  select_row 1
  press pause
  finish 1 "$name" $((video_size * 9 / 10))
  close_program
}

# Many kills at varied moments while the keeper rewrites the list (after the load, at the
# start and every few seconds of a download) of one download and thirty finished tasks: the
# file is always a whole one, old or new. The download goes on across the kills and finishes.
row_replacing() {
  local name="替换中.mp4" names=() entries=() k
  fresh_run
  names+=("$name")
  entries+=("$name 1")
  for k in $(seq 30); do
    names+=("已完成的第${k}个视频文件，名字长一些好让列表文件大一些.mp4")
    entries+=("${names[-1]} 4")
  done
  write_list "${entries[@]}"
  for k in $(seq 12); do
    start_program
    select_row 1
    press start
    sleep "$(printf '%d.%03d' $((RANDOM % 6)) $((RANDOM % 1000)))"
    kill_program
    check_whole "after kill $k" "${names[@]}"
    for i in $(seq 2 31); do [ "$(field "$i" 下载状态)" = 4 ] || fail "kill $k: task $i"; done
  done
  step "  12 kills, the list whole each time; $(ls "$run/config" | grep -c '~' || true) temporary files left"
  start_program
  check_whole "after the restart" "${names[@]}"
  if [ "$(field 1 下载状态)" = 4 ]; then
    # The resumes between the kills carried the download to its end.
    check_done "$name"
    step "  $name finished between the kills, sha256 equal"
  else
    expect_state "after the restart" 1 1
    finish 1 "$name" $((video_size * 11 / 10))
  fi
  close_program
}

# A stream download paused, started again (its control record is written at once from the
# pause's bytes) and killed right after its next record: after the restart the task is Paused
# and goes on from the pieces the record counts, fetching again at most the pieces it was
# fetching at once (8 at the most), and makes one .mp4 with the source's pictures.
row_stream() {
  local name="分段视频.mp4" list_url=$stream_url record before asked_before again from kept
  record=$(record_of "$name")
  make_stream
  fresh_run
  write_list "$name 1"
  start_program
  select_row 1
  press start
  # A few pieces finished: more pieces than run at once were asked for.
  wait_for 30 sh -c '[ "$(grep -c "\"GET /vcloud/hero/hls/p" "$1")" -ge 11 ]' sh "$work/service.log" ||
    fail "the stream's pieces were not asked for"
  select_row 1
  press pause
  wait_for 10 sh -c 'ls "$1" | grep -qx "[0-9]*"' sh "$run/config" || fail "no resume file kept"
  sleep 0.5
  from=$(($(wc -l <"$work/service.log") + 1))
  press start
  wait_for 10 eval '[ "$(record_pieces "$record")" -gt 0 ]' ||
    fail "the resumed stream wrote no control record from its pause"
  before=$(record_pieces "$record")
  wait_for 15 eval '[ "$(record_pieces "$record")" -gt "$before" ]' ||
    fail "the control record never counted more than the $before pieces of the pause"
  kill_program
  [ ! -e "$run/$name" ] || fail "the stream ended before the kill"
  [ "$(first_pieces_asked "$from" "$before")" = 0 ] ||
    fail "the resume asked again for pieces the pause had kept"
  asked_before=$(pieces_asked 1)
  kept=$(record_pieces "$record")
  step "  killed with $kept of $(ls "$hls" | grep -c '\.ts$') pieces in the record, $before at the pause"
  start_program
  check_whole "after the restart" "$name"
  expect_state "after the restart" 1 1
  from=$(($(wc -l <"$work/service.log") + 1))
  finish 1 "$name" "$(cat "$hls"/*.ts | wc -c)" check_stream
  [ "$(first_pieces_asked "$from" "$kept")" = 0 ] ||
    fail "the restart asked again for pieces its control record had kept"
  again=$(comm -12 <(echo "$asked_before") <(pieces_asked "$from") | wc -l)
  [ "$again" -le 8 ] || fail "$again pieces were fetched again after the restart"
  step "  $again pieces fetched again after the restart"
  close_program
}

rows=("$@")
[ ${#rows[@]} -gt 0 ] || rows=(sniffing early middle late paused resumed deleting closing replacing stream)
for row in "${rows[@]}"; do
  step "row $row"
  case $row in
    sniffing) row_sniffing ;;
    early | middle | late) row_download "$row" ;;
    paused) row_paused ;;
    resumed) row_resumed ;;
    deleting) row_deleting ;;
    closing) row_closing ;;
    replacing) row_replacing ;;
    stream) row_stream ;;
    *) fail "no row $row" ;;
  esac
done
echo "e2e PASSED"
