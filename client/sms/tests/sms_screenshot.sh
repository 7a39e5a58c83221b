#!/bin/sh
# Runs the send window under Xvfb with a window manager and drives it as a user would: Enter adds
# numbers and keeps the window open, Tab walks to the text and the signature, CJK text goes in,
# Space on "发送" sends (one request, the success box, Enter closes the box), "设置" opens the
# account window and Escape closes it, Escape closes the send window and the program ends.
# Saves OUT_PREFIX.png (as it opens), OUT_PREFIX_filled.png, OUT_PREFIX_box.png and
# OUT_PREFIX_account.png; run through testsupport/xvfb_check.sh:
#   sms_screenshot.sh SMS_WINDOWS_SHOW SCREENGRAB OUT_PREFIX
# Fails when the program crashed, never showed a window or did not answer the keys as it should.
set -u
show=$1; grab=$2; out=$3
. "$X_SESSION"
log=$work/show.log

start_window_manager
"$show" > "$log" 2>&1 &
pid=$!

send='^发送短信$'
expect_window "$send" "the send window"
activate_window "$win"
grab_running "$out.png" "the program"

# The focus starts in the number field: Enter adds, with either Enter key.
type_text 50 '13911112222'
xdotool key Return
type_text 50 '13533334444'
xdotool key KP_Enter
has_window_named "$send" || fail "Enter in the number field closed the window"
# Tab: add button, number list, text.
xdotool key --delay 50 Tab Tab Tab
type_text 80 '会议改到三点'
xdotool key Tab
type_text 80 '李明'
xdotool key Return
grab_running "$out"_filled.png "the program, after Enter in the signature,"
has_window_named "$send" || fail "Enter in the signature closed the window"

# Tab to "发送"; Space sends. The answer is a box captioned "KelvaroOA 提示".
xdotool key Tab space
wait_for 100 has_window_named '^KelvaroOA' || fail "no answer box after the send"
activate_named '^KelvaroOA'
settled_grab "$out"_box.png || fail "the screen did not settle"
xdotool key Return
wait_for 50 no_window_named '^KelvaroOA' || fail "Enter did not close the box"

# From "发送", Tab to "设置"; Space opens the account window, Escape closes it.
activate_named "$send"
xdotool key Tab space
wait_for 100 has_window_named '^设置$' || fail "no account window from 设置"
activate_named '^设置$'
settled_grab "$out"_account.png || fail "the screen did not settle"
xdotool key Escape
wait_for 50 no_window_named '^设置$' || fail "Escape did not close the account window"

activate_named "$send"
xdotool key Escape
wait_for 100 ended || fail "Escape did not close the send window"
exited_cleanly "the program"
requests=$(grep -c '^GET /sms_xty/dl/data_control.jsp?' "$log" || true)
[ "$requests" -eq 1 ] || fail "$requests requests instead of one"
grep -q 'receive_phone=13911112222%2C13533334444&send_phone=13800000000&msg=%BB%E1%D2%E9%B8%C4%B5%BD%C8%FD%B5%E3%0D%0A%C0%EE%C3%F7 ' \
  "$log" || fail "the request does not hold what was typed"
echo "the send window took its entries, sent once, showed the answer and closed on Escape"
