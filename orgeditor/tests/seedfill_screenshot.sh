#!/bin/sh
# Seedfill under Xvfb with a window manager on the demo installation of the run command, checked as
# a user would: the window shows the sample organisation, keys (Down, Right, Tab, Return, Escape,
# Alt+A) do what they should, a staff row dragged onto a department asks before it moves, the popup
# menu and the department dialog show, and the finish button opens the web OA through xdg-open and
# ends the program. Saves the PNGs in OUTDIR; run through testsupport/xvfb_check.sh:
#   seedfill_screenshot.sh SEEDFILL SCREENGRAB DEMO OUTDIR
# Fails when the program crashed, never showed a window or did not answer as it should.
set -u
seedfill=$1; grab=$2; demo=$3; out=$4
. "$X_SESSION"
mkdir -p "$out"
rm -f "$out"/*.png
log=$work/seedfill.log
start_demo "$demo"
mkdir -m 700 "$work/bin"
# The desktop's opener, recording what it was asked to open.
cat > "$work/bin/xdg-open" <<OPENER
#!/bin/sh
echo "\$@" >> "$work/opened.txt"
OPENER
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"
has() { [ "$(window_count "$1")" -ge "$2" ]; }
shot() { grab_running "$out/$1.png" "Seedfill at $1"; }

start_window_manager
"$seedfill" > "$log" 2>&1 &
pid=$!
expect_window "初始数据录入" Seedfill
main=$win
activate_window "$main"
x0=$(xwininfo -id "$main" | awk '/Absolute upper-left X/ {print $4}')
y0=$(xwininfo -id "$main" | awk '/Absolute upper-left Y/ {print $4}')
shot main

# The tree has the focus: down to 技术部, open it; its staff fill the list.
xdotool key --delay 150 Down Down Right
shot department

# Tab to the code field, a new member typed, Enter keeps the window, Alt+A adds.
xdotool key --delay 100 Tab Tab
type_text 80 'zhou8'
xdotool key Tab
type_text 80 '周八'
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
one_main_window() { [ "$(window_count "初始数据录入")" -eq 1 ]; }
wait_for 50 one_main_window || fail "the question stayed"
shot dragged

# The popup menu on the tree, then its first item opens the department dialog.
xdotool mousemove --sync "$node_x" "$node_y" click 3
sleep 0.5
shot menu
xdotool key Down Return
wait_for 50 has "增加新部门" 1 || fail "no department dialog"
type_text 80 '市场部'
shot dialog
xdotool key Return
sleep 0.5
has "增加新部门" 1 || fail "Enter in the name closed the dialog"
xdotool key Escape
wait_for 50 no_window_named "增加新部门" || fail "Escape left the dialog"
shot department_added

# 完成: the web OA opens, the program ends.
xdotool mousemove --sync $((x0 + 686 - 48)) $((y0 + 4 + 459 + 22)) click 1
wait_for 100 ended || fail "the finish button did not end Seedfill"
exited_cleanly Seedfill
grep -q "^http://127.0.0.1:[0-9]*$" "$work/opened.txt" || fail "the web OA was not opened: $(cat "$work/opened.txt" 2>/dev/null)"
echo "Seedfill showed the sample organisation, answered its keys, moved a dragged member and opened the web OA"
