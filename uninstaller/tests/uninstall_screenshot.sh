#!/bin/sh
# ArvUninstall under Xvfb with a window manager, against an installation that arvona_demo lays out
# with the installer's code in a system root of its own, its service running, as a user goes
# through it with the keyboard: a first run that Escape on the welcome page ends at once; then the
# welcome page (Tab and Shift+Tab move between "取消" and "下一步(&N) >"), Return asks the
# question, Alt+N keeps the page, Return and Return again meet the running service's refusal; the
# service stopped, the question once more, the progress page while the tree goes, and the finish
# page, whose Return ends the uninstaller. Every page and box is saved as a PNG in OUTDIR; run
# through testsupport/xvfb_check.sh:
#   uninstall_screenshot.sh UNINSTALL SCREENGRAB DEMO OUTDIR
# Fails when the program crashed, a page or box did not show or a key did not do what it should.
set -u
uninstall=$1; grab=$2; demo=$3; out=$4
. "$X_SESSION"
mkdir -p "$out"
chmod 755 "$work"  # as root the web server's workers run as another account
log=$work/uninstall.log
folder=$work/inst
export ARVONA_SYSTEM_ROOT="$work/sysroot" ODBCSYSINI="$work"
trap '"$demo" stop "$folder" >/dev/null 2>&1' EXIT

"$demo" start "$folder" > "$work/demo.log" 2>&1 || { cat "$work/demo.log"; fail "the demo installation did not come up"; }
# Many small files more, so that the progress page stays long enough for its picture.
python3 -c 'import os, sys
d = sys.argv[1]
os.makedirs(d)
for i in range(30000):
    open(os.path.join(d, "f%05d" % i), "w").write("x" * 100)' "$folder/lumOA/BDE/fill"

page_shows() { wait_for 300 has_window_named '^系统卸载$' || { alive || fail "ArvUninstall ended before $1"; fail "no $1"; }; }
# The page of the wizard that is visible now (one at a time).
activate_page() {
  win=$(window_named '^系统卸载$')
  xdotool windowactivate --sync "$win" >/dev/null 2>&1 || xdotool windowfocus --sync "$win" >/dev/null 2>&1
  sleep 0.3
}
shot() { grab_running "$out/$1.png" "ArvUninstall"; }
box_shows() { wait_for 300 has_window_named "^$1\$" || fail "no box $1"; sleep 0.3; }
box_gone() { wait_for 100 sh -c "! xdotool search --onlyvisible --name '^$1\$'" || fail "the box $1 stayed"; }

start_window_manager

# ---- Escape before anything was done ends the uninstaller without a question.
"$uninstall" > "$log" 2>&1 &
pid=$!
page_shows "welcome page"
activate_page
sleep 0.5
xdotool key Escape
wait_for 100 ended || fail "Escape on the welcome page did not end ArvUninstall"
[ -f "$folder/lumOA/oa/index.php" ] || fail "the first run deleted files"

# ---- The removal.
"$uninstall" > "$log" 2>&1 &
pid=$!
page_shows "welcome page"
activate_page
shot welcome
xdotool key Tab
shot welcome_tab
xdotool key shift+Tab
xdotool key Return
box_shows 退出安装
shot confirm
xdotool key alt+n
box_gone 退出安装
has_window_named '^系统卸载$' || fail "No on the question left no welcome page"
activate_page
xdotool key Return
box_shows 退出安装
first=$(window_named '^退出安装$')
xdotool key Return
# The running service's refusal: the same caption, another box.
wait_for 300 sh -c "xdotool search --onlyvisible --name '^退出安装\$' | grep -v -x '$first' | grep -q ." ||
  fail "no box refused the removal while the service runs"
sleep 0.3
shot service_runs
xdotool key Return
box_gone 退出安装
[ -f "$folder/lumOA/oa/index.php" ] || fail "the refusal deleted files"
"$demo" stop "$folder" >/dev/null 2>&1 || fail "the service did not stop"

activate_page
xdotool key Return
box_shows 退出安装
xdotool key Return
wait_for 200 has_window_named '^系统卸载$' || fail "no progress page"
# The deletion is quick: its page is taken as it is, not once it settled.
sleep 0.3
"$grab" "$out/progress.png" || fail "no picture of the progress page"
wait_for 600 sh -c "[ ! -d '$folder/lumOA' ]" || { "$grab" "$out/removal_failed.png"; fail "the removal left the tree"; }
sleep 0.5
page_shows "finish page"
activate_page
shot finish
xdotool key Return
wait_for 300 ended || fail "Return on the finish page did not end ArvUninstall"
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || fail "ArvUninstall exited with $rc"
[ -d "$folder" ] || fail "the install folder went too"
echo "ArvUninstall led through every page and removed the installation"
