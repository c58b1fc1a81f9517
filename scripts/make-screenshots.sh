#!/usr/bin/env bash
# Takes the README's desktop screenshots from the real program, on a private Xvfb display under
# openbox, in a private network namespace with only loopback (root, or sudo):
# - docs/new-task-sniffing.png: the new-task window over the main window while it sniffs a page
#   (a local page that never answers keeps it sniffing);
# - docs/about-window.png: the about window moved beside the main window.
#
#   scripts/make-screenshots.sh [BUILD_DIR]   (build/ by default, with the program built)
#
# Needs ffmpeg (its X11 grab) and xsetroot (x11-xserver-utils) besides the test tools.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
app=$build/src/app/fernlatch
source "$top/tests/e2e/e2e_lib.sh"
source "$top/tests/desktop/frames_lib.sh"
e2e_isolate "$build"
e2e_setup

margin=16

# shoot FILE X Y WIDTH HEIGHT: the screen's rectangle, with a margin of desktop around it.
shoot() {
  local file=$1 x=$(($2 - margin)) y=$(($3 - margin)) w=$(($4 + 2 * margin)) h=$(($5 + 2 * margin))
  xsetroot -solid '#5b7895'  # a desktop colour; openbox leaves the root as it finds it
  xdotool mousemove 0 0      # no hover look, no pointer in the picture
  sleep 0.3
  ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size "${w}x$h" -i "$DISPLAY+$x,$y" \
    -frames:v 1 "$file" || fail "ffmpeg could not grab the screen"
  step "$file: ${w}x$h"
}

# settled WINDOW: framed, and its frame no longer moves or changes size.
settled() {
  local window=$1 last now
  wait_for 10 framed "$window" || fail "a window was never framed"
  last=$(geometry "$window")
  for _ in $(seq 20); do
    sleep 0.1
    now=$(geometry "$window")
    [ "$now" = "$last" ] && return 0
    last=$now
  done
}

window_named() {
  wait_for 15 sh -c "xdotool search --name '$1' >/dev/null" || fail "no window \"$1\""
  xdotool search --name "$1" | head -n 1
}

start_openbox

# A page address on loopback whose server takes the connection and never answers.
python3 -c '
import socket
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(16)
print(server.getsockname()[1], flush=True)
held = []
while True:
    held.append(server.accept()[0])
' >"$work/silent.port" &
pids+=($!)
wait_for 10 test -s "$work/silent.port" || fail "the silent server did not start"
address="http://127.0.0.1:$(head -n 1 "$work/silent.port")/v/hero/index.html?file_uuid=3f9a2c7e51d84b06a9e2f41c8d6b7a05&from=lumenreel.test"

prepare_run
# A user's list and download folder, as GBK profile files.
gbk_file() { iconv -f UTF-8 -t GBK >"$1"; }
printf '[DownloadPath]\r\nPath=/home/user/Videos/\r\n' | gbk_file "$run/config/Quillmoor.ini"
{
  task=0
  while read -r name state size progress elapsed; do
    task=$((task + 1))
    printf '[%d]\r\n下载地址=http://127.0.0.1/vcloud/%d.mp4\r\n对象信息=%d\r\n' "$task" "$task" "$task"
    printf '下载状态=%d\r\n保存路径=/home/user/Videos/\r\n文件名称=%s\r\n' "$state" "$name"
    printf '文件大小=%d\r\n已下大小=0\r\n下载进度=%s\r\n已用时间=%d\r\n' "$size" "$progress" "$elapsed"
  done <<'LIST'
峡谷五杀集锦.mp4 4 48263514 100% 212
新英雄技能演示.mp4 1 23068672 38.46% 17
版本更新解读.mp4 4 35651584 100% 96
LIST
  printf '[任务总数]\r\n列表总数=%d\r\n' "$task"
} | gbk_file "$run/config/edown.ini"
start_program
settled "$main_window"

# --- the new-task window while it sniffs ------------------------------------------------------
new_task "周末联赛决赛"
settled "$new_task_window"
sleep 1.5  # the button greys and the message line reads while the page loads
read -r x y w h <<<"$(geometry "$main_window")"
shoot "$top/docs/new-task-sniffing.png" "$x" "$y" "$w" "$h"
click "$new_task_window" 330 126  # 按钮_取消
wait_for 10 sh -c "! xdotool search --name '新建任务' >/dev/null 2>&1" || fail "新建任务 stayed open"

# --- the about window beside the main window --------------------------------------------------
xdotool windowmove "$main_window" 40 80
settled "$main_window"
click "$main_window" 316 219  # 超级按钮1 关于/报错
about=$(window_named "关于本程序")
settled "$about"
read -r mx my mw mh <<<"$(geometry "$main_window")"
xdotool windowmove "$about" $((mx + mw + margin)) "$my"
settled "$about"
read -r ax ay aw ah <<<"$(geometry "$about")"
right=$((ax + aw))
bottom=$(((my + mh > ay + ah) ? my + mh : ay + ah))
shoot "$top/docs/about-window.png" "$mx" "$my" $((right - mx)) $((bottom - my))

kill -TERM "$app_pid"
wait_for 30 sh -c "! kill -0 $app_pid 2>/dev/null" || fail "the program did not end"
echo "screenshots written"
