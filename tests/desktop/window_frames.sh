#!/usr/bin/env bash
# The windows' designed sizes are outer sizes, and the program's placements are those of the
# frames. The real program runs on a private Xvfb display, first with no window manager (the
# own area is the designed size) until openbox starts and frames it, then started under
# openbox: every window's frame has the designed size, and the dialogs' frames are centred over
# the main window's frame.
#
#   window_frames.sh FERNLATCH_BINARY CLOSE_WINDOW_TOOL SOURCE_TOP
#
# Isolation as tests/e2e/new_task_e2e.sh (loopback only, private display and user folders).
set -euo pipefail

app=$1
closer=$2
top=$3
source "$top/tests/e2e/e2e_lib.sh"
source "$top/tests/desktop/frames_lib.sh"
e2e_isolate "$@"
e2e_setup

# The own area's size, "width height".
own_size() { xwininfo -id "$1" | awk '/Width:/ { w = $NF } /Height:/ { h = $NF } END { print w, h }'; }
# centred REFERENCE_POS REFERENCE_SIZE SIZE: the place that centres SIZE over the reference,
# the half truncated toward zero.
centred() { awk -v p="$1" -v r="$2" -v s="$3" 'BEGIN { print int(p + (r - s) / 2) }'; }

# frame_size_is WINDOW WIDTH HEIGHT: a HEIGHT of 0 takes any height.
frame_size_is() {
  local w h
  read -r _ _ w h <<<"$(geometry "$1")"
  [ "$w" -eq "$2" ] && { [ "$3" -eq 0 ] || [ "$h" -eq "$3" ]; }
}

window_named() {
  wait_for 15 sh -c "xdotool search --name '$1' >/dev/null" || fail "no window \"$1\""
  xdotool search --name "$1" | head -n 1
}

# check_dialog TITLE WIDTH HEIGHT: the dialog's frame has the designed size (a HEIGHT of 0
# takes any height); dialog and dialog_geometry name it and its frame.
check_dialog() {
  local title=$1 width=$2 height=$3 window
  window=$(window_named "$title")
  wait_for 10 framed "$window" || fail "$title: never framed"
  wait_for 10 frame_size_is "$window" "$width" "$height" ||
    fail "$title: frame $(geometry "$window"), not ${width}x$height"
  read -r x y w h <<<"$(geometry "$window")"
  step "$title: frame $w x $h at $x,$y"
  dialog=$window dialog_geometry="$x $y $w $h"
}

check_centred() {
  local title=$1 x y w h mx my mw mh
  read -r x y w h <<<"$dialog_geometry"
  read -r mx my mw mh <<<"$(geometry "$main_window")"
  [ "$x" -eq "$(centred "$mx" "$mw" "$w")" ] && [ "$y" -eq "$(centred "$my" "$mh" "$h")" ] ||
    fail "$title: frame at $x,$y is not centred over the main window's $mx,$my ${mw}x$mh"
}

close_dialog() {
  "$closer" "$dialog" || fail "could not ask $1 to close"
  wait_for 10 sh -c "! xdotool search --name '$1' >/dev/null 2>&1" || fail "$1 stayed open"
}

prepare_run
start_program
# --- no window manager: the own area is the designed size ----------------------------------
[ "$(own_size "$main_window")" = "459 264" ] || fail "main window $(own_size "$main_window")"
[ "$(geometry "$main_window" | cut -d' ' -f3-)" = "459 264" ] ||
  fail "main window unframed: $(geometry "$main_window")"
step "no window manager: main window 459 x 264"

# --- a window manager that comes later frames the open window --------------------------------
start_openbox
wait_for 15 framed "$main_window" || fail "openbox did not frame the open main window"
wait_for 10 frame_size_is "$main_window" 459 264 ||
  fail "open main window: frame $(geometry "$main_window"), own $(own_size "$main_window")"
close_program
step "openbox started later: main window frame 459 x 264"

# --- started under openbox: the frame is part of every size ----------------------------------
start_program
wait_for 15 framed "$main_window" || fail "openbox did not frame the main window"
extents=$(xprop -id "$main_window" _NET_FRAME_EXTENTS | sed 's/.*= //')
wait_for 10 frame_size_is "$main_window" 459 264 ||
  fail "main window frame $(geometry "$main_window"), own $(own_size "$main_window"), extents $extents"
[ "$(own_size "$main_window")" != "459 264" ] || fail "the frame added nothing (extents $extents)"
step "openbox: main window frame 459 x 264, own area $(own_size "$main_window"), extents $extents"

# The toolbar, the links and the buttons keep their places inside the own area.
click "$main_window" 21 25  # 图形按钮_新建
check_dialog "新建任务" 383 175
check_centred "新建任务"
new_task=$dialog

click "$new_task" 275 40  # 透明标签2 网址示例: its height follows its text
check_dialog "视频网址示范" 497 0
read -r _ _ _ h <<<"$dialog_geometry"
[ "$h" -ge 122 ] || fail "视频网址示范: frame height $h, below 122"
close_dialog "视频网址示范"

click "$new_task" 335 40  # 透明标签3 如何获取?
check_dialog "如何获取视频链接" 498 349
close_dialog "如何获取视频链接"

dialog=$new_task
close_dialog "新建任务"

click "$main_window" 316 219  # 超级按钮1 关于/报错
check_dialog "关于本程序" 318 293
check_centred "关于本程序"
close_dialog "关于本程序"

close_program
echo "desktop window frames PASSED"
