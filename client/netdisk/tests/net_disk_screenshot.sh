#!/bin/sh
# Runs the rules library's window against the real listener under Xvfb with a window manager and
# drives it by keys as a user would: Right and Down open a folder and list its documents, Tab walks
# to "上传", Return opens the upload dialog and Escape closes it again; Return opens it once more,
# "追加" lists two files, Tab walks to the title, CJK text goes into title and description, Return
# on "发送" uploads, Return closes the success box, the window lists the new documents, and Escape
# closes it and the program. Saves OUT_PREFIX.png (the folder's documents), OUT_PREFIX_upload.png,
# OUT_PREFIX_box.png and OUT_PREFIX_after.png; run through testsupport/xvfb_check.sh:
#   net_disk_screenshot.sh NET_DISK_SHOW SCREENGRAB OUT_PREFIX
# Fails when the program crashed, never showed a window, did not answer the keys as it should or
# did not record the two documents.
set -u
show=$1; grab=$2; out=$3
. "$X_SESSION"
log=$work/show.log

start_window_manager
"$show" > "$log" 2>&1 &
pid=$!

library='^规章制度$'
expect_window "$library" "the library window" 600
activate_window "$win"
sleep 1
# The tree has the focus and its first category is selected: open it and go to its first folder.
xdotool key --delay 150 Right Down
sleep 1
grab_running "$out.png" "the program"

# Tab: the list, then "上传". Return opens the upload dialog; Escape closes it.
xdotool key --delay 100 Tab Tab Return
upload='^网络硬盘: 人事制度>考勤$'
wait_for 100 has_window_named "$upload" || fail "Return on 上传 opened no upload dialog"
activate_named "$upload"
xdotool key Escape
wait_for 50 no_window_named "$upload" || fail "Escape did not close the upload dialog"

activate_named "$library"
xdotool key Return
wait_for 100 has_window_named "$upload" || fail "Return on 上传 opened no upload dialog the second time"
activate_named "$upload"
# The list has the focus: Tab to "追加", Return lists the two files; Tab Tab to the title.
xdotool key --delay 100 Tab Return Tab Tab ctrl+a
type_text 80 '春节值班安排'
xdotool key Tab
type_text 80 '初一至初七'
# Tab: the update choice, then "发送".
xdotool key --delay 100 Tab Tab
settled_grab "$out"_upload.png || fail "the screen did not settle"
xdotool key Return
box='^KelvaroOA 提示$'
wait_for 200 has_window_named "$box" || fail "no answer box after the upload"
activate_named "$box"
settled_grab "$out"_box.png || fail "the screen did not settle"
xdotool key Return
wait_for 100 no_window_named "$box" || fail "Return did not close the box"
wait_for 100 no_window_named "$upload" || fail "the upload dialog did not close after its success"

activate_named "$library"
sleep 1
settled_grab "$out"_after.png || fail "the screen did not settle"
xdotool key Escape
wait_for 100 ended || fail "Escape did not close the library window"
exited_cleanly "the program"
grep -q '^documents: 5$' "$log" || fail "the folder does not hold the two new documents"
echo "the library listed its documents, the upload dialog took its entries and recorded two documents"
