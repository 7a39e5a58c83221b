#!/bin/sh
# Runs a check on a display of its own: xvfb_check.sh SCREEN CHECK ARGS...
# SCREEN as Xvfb takes it (640x400x24). CHECK runs on a fresh Xvfb with X_SESSION (the helpers it
# sources, x_session.sh) and X_WORK (a scratch folder, removed afterwards) set, Qt on X11 in a UTF-8
# locale without an input method, and the system root and the XDG folders inside X_WORK.
set -eu
screen=$1
check=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config" "$work/data" "$work/root"
X_SESSION="$here/x_session.sh" X_WORK="$work" ARVONA_SYSTEM_ROOT="$work/root" \
  XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work" \
  QT_QPA_PLATFORM=xcb QT_IM_MODULE= LANG=C.UTF-8 \
  xvfb-run -a -s "-screen 0 $screen" "$check" "$@"
