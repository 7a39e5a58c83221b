#!/bin/sh
# Install under Xvfb with a window manager, from a copy of the install media beside it, in a system
# root of its own, as a user goes through it with the keyboard: the preparing dialog, the welcome
# page (Escape asks the exit question, No on it keeps the page), the licence (Alt+Y), the
# customer page (Tab between the fields, CJK text, Return goes on), the folder page and its picker
# (the path typed, Tab to "确定", Space), the progress page, the configuration page (Tab to the
# port, Return), its box, the last page (Return) and the organisation editor; then a second run:
# the welcome page refuses while the service runs, the maintenance page, the components page of the
# removal, the progress page and the finish page (Return ends the installer). Every page is saved as
# a PNG in OUTDIR; run through testsupport/xvfb_check.sh:
#   wizard_screenshot.sh INSTALL SCREENGRAB MEDIA DEMO OUTDIR
# DEMO is arvona_demo, whose "stop" stops the service between the runs as the controller would.
# Fails when the program crashed, a page did not show or a key did not do what it should.
set -u
install=$1; grab=$2; media=$3; demo=$4; out=$5
. "$X_SESSION"
mkdir -p "$out"
share_work
log=$work/install.log

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("", 0)); print(s.getsockname()[1])'; }

# The installer's folder: the program with the media beside it, and a server port of this run's.
mkdir -p "$work/installer"
cp "$install" "$work/installer/Install"
cp -r "$media" "$work/installer/lumOA"
sed -i "s/^socketport=.*/socketport=$(free_port)/" "$work/installer/lumOA/config/system.ini"
# Many small files more, so that the progress page stays long enough for its picture.
python3 -c 'import os, sys
d = sys.argv[1]
os.makedirs(d)
for i in range(30000):
    open(os.path.join(d, "f%05d" % i), "w").write("x" * 100)' "$work/installer/lumOA/BDE/fill"
export ARVONA_SYSTEM_ROOT="$work/sysroot" ODBCSYSINI="$work"
folder=$work/inst
web_port=$(free_port)

# The visible page: the one window captioned "系统安装" other than $1.
page_other_than() { windows_named '^系统安装$' | grep -v -x "${1:-none}" | head -n 1; }
has_page_other_than() { [ -n "$(page_other_than "$1")" ]; }
one_page() { [ "$(window_count '^系统安装$')" -eq 1 ]; }
# next_page WHAT: waits for a page window other than the current one and makes it current.
next_page() {
  wait_for 300 one_page || true
  wait_for 300 has_page_other_than "${win:-none}" || { alive || fail "Install ended before $1"; fail "no $1"; }
  win=$(page_other_than "${win:-none}")
  activate_window "$win"
  sleep 0.2
}
shot() { grab_running "$out/$1.png" "Install"; }
box_shows() { wait_for 300 has_window_named "^$1\$" || fail "no box $1"; }
box_gone() { wait_for 100 no_window_named "^$1\$" || fail "the box $1 stayed"; }

# Whatever happens, nothing of the installation runs on afterwards.
trap '"$demo" stop "$folder" >/dev/null 2>&1' EXIT

start_window_manager
"$work/installer/Install" > "$log" 2>&1 &
pid=$!

# The splash and the preparing dialog: their gauge moves, so the picture is taken as it comes.
expect_window '^系统安装$' "Install's preparing dialog"
"$grab" "$out/preparing.png" || fail "no picture of the preparing dialog"
wizard=$win
wait_for 100 sh -c "! xdotool search --onlyvisible --name '^系统安装\$' | grep -q -x $wizard" || fail "the preparing dialog stayed"
win=$wizard
next_page "welcome page"
shot welcome

xdotool key Escape
box_shows 退出安装
shot exit_question
xdotool key alt+n
box_gone 退出安装
has_window_named '^系统安装$' || fail "No on the exit question closed the page"

xdotool key Return
next_page "licence page"
shot licence
xdotool key alt+y
next_page "customer page"
type_text 60 'Li Lei'
xdotool key Tab
type_text 80 '阿尔沃纳公司'
shot customer
xdotool key Return
next_page "folder page"
shot folder

xdotool key alt+r
wait_for 100 has_window_named '^选择目录$' || fail "Browse showed no folder picker"
activate_named '^选择目录$'
xdotool key ctrl+a
type_text 20 "$folder"
shot picker
xdotool key Tab Tab space
wait_for 100 no_window_named '^选择目录$' || fail "the picker did not take the folder"
shot folder_chosen

xdotool key Return
next_page "progress page"
# The copy is quick: its page is taken as it is, not once it settled.
"$grab" "$out/progress.png" || fail "no picture of the progress page"
wait_for 600 has_window_named '^系统配置$' || fail "the copy did not lead to the configuration page"
config=$(window_named '^系统配置$')
activate_window "$config"
sleep 0.2
xdotool key Tab ctrl+a
type_text 40 "$web_port"
shot config
xdotool key Return
box_shows 配置
shot configured
xdotool key Return
box_gone 配置
win=none
next_page "last page"
shot last
xdotool key Return
wait_for 300 has_window_named '初始数据录入' || fail "the last page did not open the organisation editor"
shot editor
activate_named '初始数据录入'
# The editor has no cancel button; its close box ends it.
xdotool key alt+F4
wait_for 300 ended || fail "Install did not end after the organisation editor"
exited_cleanly Install

# ---- The second run: the maintenance path.
"$work/installer/Install" > "$log" 2>&1 &
pid=$!
win=none
wait_for 200 has_window_named '^系统安装$' || fail "Install did not start again"
wizard=$(window_named '^系统安装$')
wait_for 100 sh -c "! xdotool search --onlyvisible --name '^系统安装\$' | grep -q -x $wizard"
win=$wizard
next_page "welcome page of the second run"
xdotool key Return
box_shows 退出安装
shot service_runs
xdotool key Return
box_gone 退出安装
# The controller that the installation started runs as root on this display and starts a service
# that stops by itself again; the user stops it in the controller, here the controller ends first.
controller=$(pgrep -x -f "$folder/lumOA/serv/Wardbell")
[ -n "$controller" ] || fail "the controller the installation started does not run"
[ "$(stat -c %u /proc/"$controller")" = "$(id -u)" ] || fail "the controller does not run as the installer's user"
kill "$controller"
"$demo" stop "$folder" >/dev/null 2>&1 || fail "the service did not stop"
xdotool key Return
next_page "maintenance page"
shot maintenance
xdotool key alt+r
sleep 0.3  # a mnemonic clicks its button after a short delay
shot maintenance_remove
xdotool key Return
next_page "components page"
shot components_remove
xdotool key Return
wait_for 600 sh -c "[ ! -d '$folder/lumOA' ]" || { "$grab" "$out/removal_failed.png"; ls -R "$folder" | head -30; fail "the removal left the tree"; }
win=none
next_page "finish page"
shot finish
xdotool key Return
wait_for 300 ended || fail "Return on the finish page did not end Install"
exited_cleanly Install
echo "Install led through every page, installed, and removed the installation again"
