#!/bin/sh
# Runs Stampwright under Xvfb with a window manager and checks it as a user would: the dialog
# shows, Tab walks to the fields, CJK text goes in, Enter in a field leaves the dialog open, Escape
# ends the program. Saves the dialog as it starts and as filled in:
#   seal_tool_screenshot.sh STAMPWRIGHT SCREENGRAB OUT_PREFIX
# writes OUT_PREFIX.png and OUT_PREFIX_filled.png. Fails when the program crashed, never showed its
# window or did not answer the keys as it should.
set -eu
stampwright=$1
grab=$2
out=$3
lib=$(cd "$(dirname "$0")/../../testsupport" && pwd)/screenshot_lib.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/run.sh" <<'INNER'
#!/bin/sh
set -u
stampwright=$1; grab=$2; out=$3; work=$4
. "$5"
fail() { echo "FAIL: $*"; cat "$work/stampwright.log"; kill "$pid" 2>/dev/null; exit 1; }
alive() { kill -0 "$pid" 2>/dev/null; }
window() { xdotool search --onlyvisible --name "^Zemk Office" | head -n 1; }
has_window() { [ -n "$(window)" ]; }

start_window_manager
# Inputs the way Tallyhive's users type them: through the X keyboard, no input method.
QT_IM_MODULE= "$stampwright" > "$work/stampwright.log" 2>&1 &
pid=$!

wait_for 200 has_window || { alive || fail "Stampwright ended before it showed its window"; fail "no Stampwright window"; }
win=$(window)
xdotool windowactivate --sync "$win" >/dev/null 2>&1 || xdotool windowfocus --sync "$win"
settled_grab "$out.png" || fail "the screen did not settle"
alive || fail "Stampwright ended"

# From the close button: picture, target, target field, seal name.
xdotool key --delay 50 Tab Tab Tab Tab
xdotool type --delay 80 '合同专用章'
xdotool key Tab
xdotool type --delay 80 '李明 Li'
xdotool key Tab
xdotool type --delay 80 'secret1'
xdotool key Return KP_Enter
settled_grab "$out"_filled.png || fail "the screen did not settle"
alive || fail "Stampwright ended after Enter in the password field"
has_window || fail "Enter in a field closed the dialog"

xdotool key Escape
wait_for 100 sh -c "! kill -0 $pid" || fail "Escape did not end Stampwright"
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || { cat "$work/stampwright.log"; echo "FAIL: Stampwright exited with $rc"; exit 1; }
echo "Stampwright showed, kept its entries on Enter and ended on Escape"
INNER
chmod +x "$work/run.sh"
XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 640x400x24" "$work/run.sh" "$stampwright" "$grab" "$out" "$work" "$lib"
