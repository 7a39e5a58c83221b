#!/bin/sh
# Wardbell under Xvfb with a tray host (trayer) on a demo installation: its tray icon, its menu, the
# backup dialog and, with the service stopped, the restore dialog, saved as PNGs in OUTDIR; run
# through testsupport/xvfb_check.sh:
#   wardbell_screenshot.sh WARDBELL SCREENGRAB DEMO OUTDIR
# Fails when the program crashed, never put its icon into the tray or a window did not show.
set -u
wardbell=$1; grab=$2; demo=$3; out=$4
. "$X_SESSION"
mkdir -p "$out"
log=$work/wardbell.log
start_demo "$demo"

start_window_manager
start_tray_host
"$wardbell" > "$log" 2>&1 &
pid=$!
# The icon is embedded in the tray once the panel holds a window of the program.
wait_for 100 has_tray_icon Wardbell || { alive || fail "Wardbell ended before it showed its icon"; fail "no tray icon"; }
icon=$(tray_icon Wardbell)
sleep 2
grab_running "$out/tray.png" Wardbell
x=$(xwininfo -id "$icon" | awk '/Absolute upper-left X/ {print $4}')
y=$(xwininfo -id "$icon" | awk '/Absolute upper-left Y/ {print $4}')
click() { xdotool mousemove $((x + 8)) $((y + 8)) click 1; sleep 1; }
click
grab_running "$out/menu.png" Wardbell
xdotool key Down Down Return
wait_for 150 has_window_named "数据备份" || fail "the backup dialog did not show"
grab_running "$out/backup.png" Wardbell
xdotool key Escape
wait_for 50 no_window_named "数据备份" || fail "Escape did not close the backup dialog"
click
xdotool key Down Return
sleep 4
click
grab_running "$out/menu-stopped.png" Wardbell
xdotool key Down Down Down Return
wait_for 150 has_window_named "数据恢复" || fail "the restore dialog did not show"
grab_running "$out/restore.png" Wardbell
kill "$pid"
echo "Wardbell put its icon into the tray and showed its menu, the backup and the restore dialog"
