#!/bin/sh
# Starts Tallyhive on a fresh system root with a settings file, waits for its login window and
# saves the screen as a PNG; run through testsupport/xvfb_check.sh:
#   login_screenshot.sh TALLYHIVE SCREENGRAB OUT.png
# Fails when the program crashed, ended or never showed its login window.
set -u
tallyhive=$1; grab=$2; out=$3
. "$X_SESSION"
log=$work/tallyhive.log
mkdir -p "$work/root/windows/system32"
printf '[SYSTEM]\nSERVERNAME=127.0.0.1\nSERVERPORT=9877\nUSERNAME=ZHANG\nAUTOSTART=0\n' \
  > "$work/root/windows/system32/ARVONATALLYHIVECLIENT.ini"
start_window_manager
"$tallyhive" > "$log" 2>&1 &
pid=$!
expect_window "^KelvaroOA 客户端登录$" Tallyhive
activate_window "$win"
grab_running "$out" Tallyhive
kill "$pid"
wait "$pid" 2>/dev/null || true
echo "Tallyhive showed its login window"
