#!/bin/sh
# Seedfill under Xvfb with a window manager on the demo installation of the run command, checked as
# a user would: the window shows the sample organisation, keys (Down, Right, Tab, Return, Escape,
# Alt+A) do what they should, a staff row dragged onto a department asks before it moves, the popup
# menu and the department dialog show, and the finish button opens the web OA through xdg-open and
# ends the program. Saves the PNGs in OUTDIR. Fails when the program crashed, never showed a window
# or did not answer as it should.
#   seedfill_screenshot.sh SEEDFILL SCREENGRAB DEMO OUTDIR
set -eu
seedfill=$1
grab=$2
demo=$3
out=$4
mkdir -p "$out"
rm -f "$out"/*.png
work=$(mktemp -d /tmp/arv-seedfill-XXXXXX)
chmod 755 "$work"  # as root the web server's workers run as another account
cleanup() {
  "$demo" stop "$work/demo" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
helpers=$(cd "$(dirname "$0")/../../testsupport" && pwd)/xvfb_helpers.sh
"$demo" start "$work/demo" >"$work/demo.log" 2>&1 || { cat "$work/demo.log"; exit 1; }
mkdir -m 700 "$work/run" "$work/bin"
# The desktop's opener, recording what it was asked to open.
cat > "$work/bin/xdg-open" <<OPENER
#!/bin/sh
echo "\$@" >> "$work/opened.txt"
OPENER
chmod +x "$work/bin/xdg-open"

cat > "$work/inner.sh" <<'INNER'
#!/bin/sh
set -u
seedfill=$1; grab=$2; out=$3; work=$4
. "$5"
fail() { echo "FAIL: $*"; cat "$work/seedfill.log"; kill "$pid" 2>/dev/null; exit 1; }
windows() { xdotool search --onlyvisible --name "$1" 2>/dev/null | wc -l; }
has() { [ "$(windows "$1")" -ge "$2" ]; }
shot() { settled_grab "$out/$1.png" || fail "the screen did not settle for $1"; alive || fail "Seedfill ended at $1"; }

start_window_manager
QT_IM_MODULE= "$seedfill" > "$work/seedfill.log" 2>&1 &
pid=$!
wait_for 200 has "初始数据录入" 1 || { alive || fail "Seedfill ended before it showed its window"; fail "no window"; }
main=$(xdotool search --onlyvisible --name "初始数据录入" | head -n 1)
activate_window "$main"
x0=$(xwininfo -id "$main" | awk '/Absolute upper-left X/ {print $4}')
y0=$(xwininfo -id "$main" | awk '/Absolute upper-left Y/ {print $4}')
shot main

# The tree has the focus: down to 技术部, open it; its staff fill the list.
xdotool key --delay 150 Down Down Right
shot department

# Tab to the code field, a new member typed, Enter keeps the window, Alt+A adds.
xdotool key --delay 100 Tab Tab
xdotool type --delay 80 'zhou8'
xdotool key Tab
xdotool type --delay 80 '周八'
xdotool key Return
sleep 0.3
has "初始数据录入" 1 || fail "Enter in a field closed the window"
xdotool key alt+a
shot staff_added
xdotool key Escape
sleep 0.5
has "初始数据录入" 1 || fail "Escape closed the window"

# The list's first row dragged onto 财务部 (the tree's sixth row now that 技术部 is open).
row_x=$((x0 + 263 + 60)); row_y=$((y0 + 4 + 27 + 34))
node_x=$((x0 + 4 + 70)); node_y=$((y0 + 4 + 27 + 10 + 5 * 20))
xdotool mousemove --sync "$row_x" "$row_y" mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10; do
  xdotool mousemove --sync $((row_x + (node_x - row_x) * step / 10)) $((row_y + (node_y - row_y) * step / 10))
  sleep 0.05
done
sleep 0.3
xdotool mouseup 1
wait_for 50 has "初始数据录入" 2 || fail "the drop asked nothing"
shot drag_question
xdotool key y
wait_for 50 sh -c "[ \$(xdotool search --onlyvisible --name '初始数据录入' | wc -l) -eq 1 ]" || fail "the question stayed"
shot dragged

# The popup menu on the tree, then its first item opens the department dialog.
xdotool mousemove --sync "$node_x" "$node_y" click 3
sleep 0.5
shot menu
xdotool key Down Return
wait_for 50 has "增加新部门" 1 || fail "no department dialog"
xdotool type --delay 80 '市场部'
shot dialog
xdotool key Return
sleep 0.5
has "增加新部门" 1 || fail "Enter in the name closed the dialog"
xdotool key Escape
wait_for 50 sh -c "! xdotool search --onlyvisible --name '增加新部门' >/dev/null 2>&1" || fail "Escape left the dialog"
shot department_added

# 完成: the web OA opens, the program ends.
xdotool mousemove --sync $((x0 + 686 - 48)) $((y0 + 4 + 459 + 22)) click 1
wait_for 100 sh -c "! kill -0 $pid" || fail "the finish button did not end Seedfill"
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || fail "Seedfill exited with $rc"
grep -q "^http://127.0.0.1:[0-9]*$" "$work/opened.txt" || fail "the web OA was not opened: $(cat "$work/opened.txt" 2>/dev/null)"
echo "Seedfill showed the sample organisation, answered its keys, moved a dragged member and opened the web OA"
INNER
chmod +x "$work/inner.sh"
ARVONA_SYSTEM_ROOT="$work/demo/sysroot" XDG_RUNTIME_DIR="$work/run" PATH="$work/bin:$PATH" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 800x600x24" "$work/inner.sh" "$seedfill" "$grab" "$out" "$work" "$helpers"
