#!/bin/sh
# Runs Stampwright under Xvfb with a window manager and checks it as a user would: the dialog
# shows, Tab walks to the fields, CJK text goes in, Enter in a field leaves the dialog open, Escape
# ends the program. Saves the dialog as it starts and as filled in; run through
# testsupport/xvfb_check.sh:
#   seal_tool_screenshot.sh STAMPWRIGHT SCREENGRAB OUT_PREFIX
# writes OUT_PREFIX.png and OUT_PREFIX_filled.png. Fails when the program crashed, never showed its
# window or did not answer the keys as it should.
set -u
stampwright=$1; grab=$2; out=$3
. "$X_SESSION"
log=$work/stampwright.log

start_window_manager
# Inputs the way Tallyhive's users type them: through the X keyboard (xvfb_check.sh turns the
# input method off).
"$stampwright" > "$log" 2>&1 &
pid=$!

expect_window "^Zemk Office" Stampwright
activate_window "$win"
grab_running "$out.png" Stampwright

# From the close button: picture, target, target field, seal name.
xdotool key --delay 50 Tab Tab Tab Tab
type_text 80 '合同专用章'
xdotool key Tab
type_text 80 '李明 Li'
xdotool key Tab
type_text 80 'secret1'
xdotool key Return KP_Enter
grab_running "$out"_filled.png "Stampwright, after Enter in the password field,"
has_window_named "^Zemk Office" || fail "Enter in a field closed the dialog"

xdotool key Escape
wait_for 100 ended || fail "Escape did not end Stampwright"
exited_cleanly Stampwright
echo "Stampwright showed, kept its entries on Enter and ended on Escape"
