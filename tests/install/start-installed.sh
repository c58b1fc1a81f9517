#!/usr/bin/env bash
# The installed program started as a desktop starts it: its menu entry launched with GLib's
# launcher (`gio launch`), which runs the Exec line in the entry's Path. The main window appears,
# the program keeps its config/ in its run folder (never in the folder the launcher was started
# from): it closes on SIGTERM through its window's close and saves its task list, which makes
# the folder.
#
#   start-installed.sh BUILD_DIR SOURCE_TOP
#
# Installs into $HOME/.local with HOME a temporary folder, on a private Xvfb display, in a
# private network namespace with only loopback (root, or sudo).
set -euo pipefail

build=$1
top=$2
source "$top/tests/e2e/e2e_lib.sh"
e2e_isolate "$@"
e2e_setup

prefix=$HOME/.local
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  fail "cmake --install: $(tail -n 5 "$work/install.log")"
entry=$XDG_DATA_HOME/applications/org.fernlatch.Fernlatch.desktop
[ -f "$entry" ] || fail "no menu entry at $entry"
run=$(sed -n 's/^Path=//p' "$entry")
[ "$run" = "$prefix/opt/fernlatch" ] || fail "the entry's Path is \"$run\""
# Without it the program makes the folder itself, where it runs.
rm -rf "$run/config"

elsewhere=$work/elsewhere
mkdir -p "$elsewhere"
: >"$work/app.log"
(cd "$elsewhere" && gio launch "$entry") >"$work/launch.log" 2>&1 ||
  fail "gio launch: $(cat "$work/launch.log")"
wait_for 30 grep -q '^ready' "$work/app.log" || fail "the program did not get ready"
main_window=$(xdotool search --name 'Fernlatch v2.0' | head -n 1)
[ -n "$main_window" ] || fail "no main window"
app_pid=$(xdotool getwindowpid "$main_window")
pids+=("$app_pid")
[ "$(readlink "/proc/$app_pid/exe")" = "$run/fernlatch" ] ||
  fail "the window belongs to $(readlink "/proc/$app_pid/exe")"
[ "$(readlink "/proc/$app_pid/cwd")" = "$run" ] ||
  fail "the program runs in $(readlink "/proc/$app_pid/cwd")"
step "started from the menu entry: pid $app_pid in $run"

# The launcher left the program to the system's init: it is gone, or a zombie nobody reaped.
ended() { ! kill -0 "$1" 2>/dev/null || [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" = Z ]; }
kill -TERM "$app_pid"
wait_for 30 ended "$app_pid" || fail "the program did not end on SIGTERM"
grep -q '^saved' "$work/app.log" || fail "the program ended without saving its task list"
[ -d "$run/config" ] || fail "no config folder in $run"
[ -z "$(ls -A "$elsewhere")" ] || fail "files appeared where the launcher started: $(ls -A "$elsewhere")"
step "closed on SIGTERM; $run/config made"
echo "start from the menu entry PASSED"
