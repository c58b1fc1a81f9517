#!/usr/bin/env bash
# Installs the build into temporary prefixes, as scripts/install.sh does into ~/.local, and
# checks what a desktop finds there: the run folder with the program and its config/, a menu
# entry that starts the program in that folder, the icon in every hicolor size it names, and
# AppStream metadata that points at the entry. Both validators are the freedesktop ones. The
# uninstall takes all of it away again, but not the user's files.
# Usage: check-install.sh BUILD_DIR
set -euo pipefail
build=$1
install_script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/install.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
app_id=org.fernlatch.Fernlatch
cases_passed=0
cases_failed=0
case_ok=1

fail() {
    echo "FAIL [$case_name]: $*" >&2
    case_ok=0
}

# Counts the case that just ran.
tally() {
    if ((case_ok)); then cases_passed=$((cases_passed + 1)); else cases_failed=$((cases_failed + 1)); fi
    case_ok=1
}

# One install: case name, prefix, DESTDIR ("" for none).
check_prefix() {
    case_name=$1
    local prefix=$2 destdir=$3
    if ! DESTDIR=$destdir cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
        fail "cmake --install failed: $(cat "$work/install.log")"
        return
    fi
    local root=$destdir$prefix
    local run_dir=$prefix/opt/fernlatch
    [[ -x $root/opt/fernlatch/fernlatch ]] || fail "no executable program in the run folder"
    [[ -d $root/opt/fernlatch/config ]] || fail "no config folder in the run folder"

    local entry=$root/share/applications/$app_id.desktop
    [[ -f $entry ]] || { fail "no menu entry"; return; }
    desktop-file-validate "$entry" >"$work/validate.log" 2>&1 ||
        fail "desktop-file-validate: $(cat "$work/validate.log")"
    # The entry names the installed place, never the staging folder.
    grep -qxF "Path=$run_dir" "$entry" || fail "Path is not $run_dir: $(grep ^Path= "$entry")"
    grep -qxF "Exec=\"$run_dir/fernlatch\"" "$entry" || fail "Exec: $(grep ^Exec= "$entry")"
    local icon
    icon=$(sed -n 's/^Icon=//p' "$entry")
    for size in 64x64/apps/$icon.png 128x128/apps/$icon.png 256x256/apps/$icon.png \
        scalable/apps/$icon.svg; do
        [[ -s $root/share/icons/hicolor/$size ]] || fail "no icon $size"
    done

    local metainfo=$root/share/metainfo/$app_id.metainfo.xml
    [[ -f $metainfo ]] || { fail "no AppStream metadata"; return; }
    appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 ||
        fail "appstreamcli validate: $(cat "$work/appstream.log")"
    grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
        fail "the metadata does not launch the entry"
}

check_prefix "home prefix" "$work/home/user/.local" ""
tally
check_prefix "prefix with a space" "$work/My Home/.local" ""
tally
check_prefix "staged with DESTDIR" "/home/user/.local" "$work/stage"
tally

# A folder that an entry cannot name makes the install fail, rather than leave an entry that
# starts the program elsewhere.
case_name="prefix with a quote"
if DESTDIR='' cmake --install "$build" --prefix "$work/it\"s" >"$work/install.log" 2>&1; then
    fail "installed where the entry cannot name the folder"
fi
[[ ! -e "$work/it\"s/share/applications/$app_id.desktop" ]] || fail "an entry was written"
tally

# The uninstall removes every listed file and keeps what is the user's: config/ with the task
# list, and a download saved in the run folder.
case_name="uninstall"
prefix=$work/uninstall/.local
run_dir=$prefix/opt/fernlatch
if DESTDIR='' cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    mapfile -t installed <"$run_dir/installed-files.txt"
    ((${#installed[@]} >= 8)) || fail "the uninstall list names ${#installed[@]} files"
    printf '[0]\r\n' >"$run_dir/config/edown.ini"
    printf 'video' >"$run_dir/clip.mp4"
    PREFIX=$prefix bash "$install_script" --uninstall >"$work/uninstall.log" 2>&1 ||
        fail "--uninstall failed: $(cat "$work/uninstall.log")"
    for file in "${installed[@]}"; do
        [[ ! -e $prefix/$file ]] || fail "still there: $file"
    done
    [[ $(cat "$run_dir/config/edown.ini" 2>/dev/null) == $'[0]\r' ]] || fail "the task list is gone"
    [[ -f $run_dir/clip.mp4 ]] || fail "the download is gone"
    grep -qF "Kept $run_dir" "$work/uninstall.log" || fail "the user is not told what stays"
else
    fail "cmake --install failed: $(cat "$work/install.log")"
fi
tally

# Where nothing is installed the uninstall says so and removes nothing.
case_name="uninstall of nothing"
mkdir -p "$work/empty/.local/share/applications"
touch "$work/empty/.local/share/applications/other.desktop"
if PREFIX=$work/empty/.local bash "$install_script" --uninstall >"$work/uninstall.log" 2>&1; then
    fail "--uninstall succeeded where nothing was installed"
fi
grep -q "not installed" "$work/uninstall.log" || fail "no reason given: $(cat "$work/uninstall.log")"
[[ -f $work/empty/.local/share/applications/other.desktop ]] || fail "another entry was removed"
tally

echo "$cases_passed passed, $cases_failed failed"
((cases_failed == 0))
