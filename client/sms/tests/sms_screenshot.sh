#!/bin/sh
# Runs the send window under Xvfb with a window manager and drives it as a user would: Enter adds
# numbers and keeps the window open, Tab walks to the text and the signature, CJK text goes in,
# Space on "发送" sends (one request, the success box, Enter closes the box), "设置" opens the
# account window and Escape closes it, Escape closes the send window and the program ends.
# Saves OUT_PREFIX.png (as it opens), OUT_PREFIX_filled.png, OUT_PREFIX_box.png and
# OUT_PREFIX_account.png:
#   sms_screenshot.sh SMS_WINDOWS_SHOW SCREENGRAB OUT_PREFIX
# Fails when the program crashed, never showed a window or did not answer the keys as it should.
set -eu
show=$1
grab=$2
out=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
helpers=$(cd "$(dirname "$0")/../../../testsupport" && pwd)/xvfb_helpers.sh

cat > "$work/run.sh" <<'INNER'
#!/bin/sh
set -u
show=$1; grab=$2; out=$3; work=$4
. "$5"
fail() { echo "FAIL: $*"; cat "$work/show.log"; kill "$pid" 2>/dev/null; exit 1; }

start_window_manager
QT_IM_MODULE= "$show" > "$work/show.log" 2>&1 &
pid=$!

send='^发送短信$'
wait_for 200 has_window "$send" || { alive || fail "the program ended before it showed its window"; fail "no send window"; }
activate "$send"
settled_grab "$out.png" || fail "the screen did not settle"
alive || fail "the program ended"

# The focus starts in the number field: Enter adds, with either Enter key.
xdotool type --delay 50 '13911112222'
xdotool key Return
xdotool type --delay 50 '13533334444'
xdotool key KP_Enter
has_window "$send" || fail "Enter in the number field closed the window"
# Tab: add button, number list, text.
xdotool key --delay 50 Tab Tab Tab
xdotool type --delay 80 '会议改到三点'
xdotool key Tab
xdotool type --delay 80 '李明'
xdotool key Return
settled_grab "$out"_filled.png || fail "the screen did not settle"
alive || fail "the program ended after Enter in the signature"
has_window "$send" || fail "Enter in the signature closed the window"

# Tab to "发送"; Space sends. The answer is a box captioned "KelvaroOA 提示".
xdotool key Tab space
wait_for 100 has_window '^KelvaroOA' || fail "no answer box after the send"
activate '^KelvaroOA'
settled_grab "$out"_box.png || fail "the screen did not settle"
xdotool key Return
wait_for 50 no_window '^KelvaroOA' || fail "Enter did not close the box"

# From "发送", Tab to "设置"; Space opens the account window, Escape closes it.
activate "$send"
xdotool key Tab space
wait_for 100 has_window '^设置$' || fail "no account window from 设置"
activate '^设置$'
settled_grab "$out"_account.png || fail "the screen did not settle"
xdotool key Escape
wait_for 50 no_window '^设置$' || fail "Escape did not close the account window"

activate "$send"
xdotool key Escape
wait_for 100 sh -c "! kill -0 $pid" || fail "Escape did not close the send window"
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || { cat "$work/show.log"; echo "FAIL: the program exited with $rc"; exit 1; }
requests=$(grep -c '^GET /sms_xty/dl/data_control.jsp?' "$work/show.log" || true)
[ "$requests" -eq 1 ] || fail "$requests requests instead of one"
grep -q 'receive_phone=13911112222%2C13533334444&send_phone=13800000000&msg=%BB%E1%D2%E9%B8%C4%B5%BD%C8%FD%B5%E3%0D%0A%C0%EE%C3%F7 ' \
  "$work/show.log" || fail "the request does not hold what was typed"
echo "the send window took its entries, sent once, showed the answer and closed on Escape"
INNER
chmod +x "$work/run.sh"
mkdir -p "$work/root"
ARVONA_SYSTEM_ROOT="$work/root" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb LANG=C.UTF-8 \
  xvfb-run -a -s "-screen 0 640x560x24" "$work/run.sh" "$show" "$grab" "$out" "$work" "$helpers"
