#!/bin/sh
# Runs the rules library's window against the real listener under Xvfb with a window manager and
# drives it by keys as a user would: Right and Down open a folder and list its documents, Tab walks
# to "上传", Return opens the upload dialog and Escape closes it again; Return opens it once more,
# "追加" lists two files, Tab walks to the title, CJK text goes into title and description, Return
# on "发送" uploads, Return closes the success box, the window lists the new documents, and Escape
# closes it and the program. Saves OUT_PREFIX.png (the folder's documents), OUT_PREFIX_upload.png,
# OUT_PREFIX_box.png and OUT_PREFIX_after.png:
#   net_disk_screenshot.sh NET_DISK_SHOW SCREENGRAB OUT_PREFIX
# Fails when the program crashed, never showed a window, did not answer the keys as it should or
# did not record the two documents.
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

library='^规章制度$'
wait_for 600 has_window "$library" || { alive || fail "the program ended before it showed its window"; fail "no library window"; }
activate "$library"
sleep 1
# The tree has the focus and its first category is selected: open it and go to its first folder.
xdotool key --delay 150 Right Down
sleep 1
settled_grab "$out.png" || fail "the screen did not settle"
alive || fail "the program ended"

# Tab: the list, then "上传". Return opens the upload dialog; Escape closes it.
xdotool key --delay 100 Tab Tab Return
upload='^网络硬盘: 人事制度>考勤$'
wait_for 100 has_window "$upload" || fail "Return on 上传 opened no upload dialog"
activate "$upload"
xdotool key Escape
wait_for 50 no_window "$upload" || fail "Escape did not close the upload dialog"

activate "$library"
xdotool key Return
wait_for 100 has_window "$upload" || fail "Return on 上传 opened no upload dialog the second time"
activate "$upload"
# The list has the focus: Tab to "追加", Return lists the two files; Tab Tab to the title.
xdotool key --delay 100 Tab Return Tab Tab ctrl+a
xdotool type --delay 80 '春节值班安排'
xdotool key Tab
xdotool type --delay 80 '初一至初七'
# Tab: the update choice, then "发送".
xdotool key --delay 100 Tab Tab
settled_grab "$out"_upload.png || fail "the screen did not settle"
xdotool key Return
box='^KelvaroOA 提示$'
wait_for 200 has_window "$box" || fail "no answer box after the upload"
activate "$box"
settled_grab "$out"_box.png || fail "the screen did not settle"
xdotool key Return
wait_for 100 no_window "$box" || fail "Return did not close the box"
wait_for 100 no_window "$upload" || fail "the upload dialog did not close after its success"

activate "$library"
sleep 1
settled_grab "$out"_after.png || fail "the screen did not settle"
xdotool key Escape
wait_for 100 sh -c "! kill -0 $pid" || fail "Escape did not close the library window"
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || { cat "$work/show.log"; echo "FAIL: the program exited with $rc"; exit 1; }
grep -q '^documents: 5$' "$work/show.log" || fail "the folder does not hold the two new documents"
echo "the library listed its documents, the upload dialog took its entries and recorded two documents"
INNER
chmod +x "$work/run.sh"
mkdir -p "$work/root"
ARVONA_SYSTEM_ROOT="$work/root" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb LANG=C.UTF-8 \
  xvfb-run -a -s "-screen 0 800x600x24" "$work/run.sh" "$show" "$grab" "$out" "$work" "$helpers"
