#!/usr/bin/env bash
# Builds Fernlatch and installs it for the current user: the program and its config/ into
# ~/.local/opt/fernlatch (its run folder), a menu entry that starts it there, the icon and the
# AppStream metadata under ~/.local/share. PREFIX=/some/where installs under another prefix;
# DEPS=0 skips the Debian packages (their install needs root or sudo).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
prefix=${PREFIX:-$HOME/.local}
build=${BUILD_DIR:-$top/build-install}

[ "${DEPS:-1}" = 0 ] || "$top/scripts/install-deps.sh"
BUILD_TYPE=${BUILD_TYPE:-Release} BUILD_DIR=$build "$top/scripts/build.sh" -DBUILD_TESTING=OFF \
  -DFERNLATCH_BENCH=OFF
cmake --install "$build" --prefix "$prefix"

# The menu and the icon theme pick the new files up without a new login where these caches exist.
if command -v update-desktop-database >/dev/null; then
  update-desktop-database "$prefix/share/applications" || true
fi
if command -v gtk-update-icon-cache >/dev/null && [ -f "$prefix/share/icons/hicolor/index.theme" ]; then
  gtk-update-icon-cache -q "$prefix/share/icons/hicolor" || true
fi
echo "Installed into $prefix/opt/fernlatch; the menu entry is \"Fernlatch\"."
