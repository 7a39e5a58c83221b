#!/bin/sh
# The configuration page under Xvfb with a window manager, checked as a user meets it: the page
# shows with the machine's address, Tab walks to the port, the explanation follows what is typed,
# Return in the port field presses "确定" and brings the refusal of an address that is not this
# machine's, Escape asks the exit question, and Return on it (Yes) ends the program. Saves
# OUTDIR/page.png, typed.png, refused.png and exit.png; run through testsupport/xvfb_check.sh:
#   config_page_screenshot.sh CONFIG_PAGE_SHOT SCREENGRAB OUTDIR
# Fails when the program crashed, a window did not show or a key did not do what it should.
set -u
shot=$1; grab=$2; out=$3
. "$X_SESSION"
mkdir -p "$out"
log=$work/shot.log

start_window_manager
"$shot" "$work/Arvona" > "$log" 2>&1 &
pid=$!

expect_window '^系统配置$' "the page"
activate_window "$win"
settled_grab "$out/page.png" || fail "the screen did not settle"

# The host field has the focus: another address, then Tab to the port.
xdotool key --delay 50 ctrl+a
type_text 40 '198.51.100.7'
xdotool key --delay 50 Tab ctrl+a
type_text 40 '8080'
settled_grab "$out/typed.png" || fail "the screen did not settle"

xdotool key Return
wait_for 100 has_window_named '^错误$' || fail "Return in the port field brought no refusal"
settled_grab "$out/refused.png" || fail "the screen did not settle"
xdotool key Return
wait_for 100 no_window_named '^错误$' || fail "Return did not close the box"
has_window_named '^系统配置$' || fail "the page went away after the refusal"

xdotool key Escape
wait_for 100 has_window_named '^退出安装$' || fail "Escape asked no exit question"
settled_grab "$out/exit.png" || fail "the screen did not settle"
xdotool key Return
wait_for 100 ended || fail "Yes on the exit question did not end the program"
exited_cleanly "the program"
echo "the page showed, took the keys and ended on its exit question"
