#!/usr/bin/env bash
# Builds Fernlatch and installs it for the current user: the program and its config/ into
# ~/.local/opt/fernlatch (its run folder), a menu entry that starts it there, the icon and the
# AppStream metadata under ~/.local/share. PREFIX=/some/where installs under another prefix;
# DEPS=0 skips the Debian packages (their install needs root or sudo).
#
# --uninstall removes what the install put there, as the run folder's installed-files.txt lists
# it, and keeps config/ (the task list and its resume files, the settings) and the downloads:
# they are the user's.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
prefix=${PREFIX:-$HOME/.local}
build=${BUILD_DIR:-$top/build-install}

# The menu and the icon theme take added and removed files in without a new login where these
# caches exist.
refresh_desktop_caches() {
  if command -v update-desktop-database >/dev/null && [ -d "$prefix/share/applications" ]; then
    update-desktop-database "$prefix/share/applications" || true
  fi
  if command -v gtk-update-icon-cache >/dev/null &&
    [ -f "$prefix/share/icons/hicolor/index.theme" ]; then
    gtk-update-icon-cache -q "$prefix/share/icons/hicolor" || true
  fi
}

uninstall() {
  local run_dir=$prefix/opt/fernlatch
  local list=$run_dir/installed-files.txt
  if [ ! -f "$list" ]; then
    echo "Fernlatch is not installed under $prefix: there is no $list." >&2
    exit 1
  fi
  local file
  while IFS= read -r file || [ -n "$file" ]; do
    # Only plain paths inside the prefix, and never the user's config/.
    case /$file/ in
      // | *//* | */../* | */./* | "/opt/fernlatch/config/"*) continue ;;
    esac
    [ -f "$prefix/$file" ] || [ -L "$prefix/$file" ] || continue
    rm -f -- "$prefix/$file"
  done <"$list"
  rmdir -- "$run_dir" 2>/dev/null || true
  refresh_desktop_caches
  echo "Removed Fernlatch from $prefix."
  if [ -d "$run_dir" ]; then
    echo "Kept $run_dir: config/ holds your task list and settings, and downloads saved there stay."
  fi
}

if [ "${1:-}" = --uninstall ]; then
  uninstall
  exit 0
elif [ $# -gt 0 ]; then
  echo "usage: $0 [--uninstall]" >&2
  exit 2
fi

[ "${DEPS:-1}" = 0 ] || "$top/scripts/install-deps.sh"
BUILD_TYPE=${BUILD_TYPE:-Release} BUILD_DIR=$build "$top/scripts/build.sh" -DBUILD_TESTING=OFF \
  -DFERNLATCH_BENCH=OFF
cmake --install "$build" --prefix "$prefix"

refresh_desktop_caches
echo "Installed into $prefix/opt/fernlatch; the menu entry is \"Fernlatch\"."
