#!/bin/sh
# Runs the update window as the tray item opens it, under Xvfb with a window manager, and drives it
# as a user would: Enter answers the update question with Yes, the window shows the download with
# its gauge, a click on "中止" asks whether to stop, Enter says Yes and the window closes. Saves
# OUT_PREFIX_question.png, OUT_PREFIX.png (the download) and OUT_PREFIX_stop.png; run through
# testsupport/xvfb_check.sh:
#   check_new_version_screenshot.sh SHOW SCREENGRAB OUT_PREFIX
# Fails when the program crashed, never showed its window or did not stop as asked.
set -u
show=$1; grab=$2; out=$3
. "$X_SESSION"
log=$work/show.log

start_window_manager
"$show" > "$log" 2>&1 &
pid=$!

box='^KelvaroOA 提示$'
expect_window "$box" "the update question"
activate_window "$win"
settled_grab "$out"_question.png || fail "the screen did not settle"
xdotool key Return
wait_for 50 no_window_named "$box" || fail "Enter did not answer the question"

check='^检查新版本$'
wait_for 100 has_window_named "$check" || fail "the window did not become visible after Yes"
sleep 1
grab_running "$out".png "the program, during the download,"

# "中止" sits at the right of the panel.
id=$(window_named "$check")
activate_window "$id"
xdotool mousemove --window "$id" 272 50 click 1
wait_for 100 has_window_named "$box" || fail "no stop question after 中止"
activate_named "$box"
settled_grab "$out"_stop.png || fail "the screen did not settle"
xdotool key Return
wait_for 100 ended || fail "the window did not close after the stop"
exited_cleanly "the program"
echo "the update window asked, showed the download, asked to stop and closed"
