#!/bin/sh
# The controller of a machine-wide installation in a desktop user's session, as the installer
# run through sudo leaves it: a user of its own (arvdesk, made when missing) with an X display
# whose cookie lies in their home; the installation and its running service belong to root. The
# installer's start puts the controller there as root (without XAUTHORITY, as sudo passes none):
# its window is on the user's display, and it controls the root service (stopped from elsewhere,
# its watchdog starts it again). Its start at logon is the user's own autostart entry through
# pkexec with the polkit action for that one program. The uninstaller's quit ends it. Saves the
# user's screen as OUTDIR/session.png. Root only (77: skipped otherwise).
#   controller_session_check.sh PROBE DEMO SCREENGRAB OUTDIR
set -u
probe=$1; demo=$2; grab=$3; out=$4
[ "$(id -u)" -eq 0 ] || { echo "a machine-wide installation needs root"; exit 77; }
mkdir -p "$out"
user=arvdesk
id "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/sh "$user"
home=$(getent passwd "$user" | cut -d: -f6)
uid=$(id -u "$user")
work=$(mktemp -d)
chmod 755 "$work"  # the web server's workers run as another account
export ARVONA_SYSTEM_ROOT="$work/sysroot"

cleanup() {
  "$probe" close >/dev/null 2>&1
  "$demo" stop "$work/demo" >/dev/null 2>&1
  rm -f "$home/.config/autostart/wardbell.desktop"
  rm -rf "$home/.local/share/applications/程序/ArvonaCheck"
  touch "$work/x/done"
  [ -n "${xpid:-}" ] && wait "$xpid"
  rm -rf "$work"
}
trap cleanup EXIT
# The shared helpers (wait_for, fail, the tray host); the check makes its own display.
log=$work/demo.log
session=$(cd "$(dirname "$0")/../../testsupport" && pwd)/x_session.sh
X_WORK=$work . "$session"
# The user reads the helpers from here: the checkout may lie in a folder closed to them.
cp "$session" "$work/x_session.sh"
chmod 644 "$work/x_session.sh"
session=$work/x_session.sh

# The user's own display, its cookie in their home as a login leaves it.
mkdir -m 777 "$work/x"
# Their session has a notification area, where the controller puts its icon; the display is named
# once it shows.
runuser -u "$user" -- env HOME="$home" xvfb-run -a -f "$home/.Xauthority" -s "-screen 0 800x600x24" \
  sh -c "X_WORK=$work/x . '$session'; start_tray_host; echo \"\$DISPLAY\" > $work/x/display
         while [ ! -e $work/x/done ]; do sleep 0.2; done; kill \$tray_pid" &
xpid=$!
wait_for 200 test -s "$work/x/display" || fail "the user's display did not come up"
display=$(cat "$work/x/display")
user_sees_controller() {
  runuser -u "$user" -- env HOME="$home" DISPLAY="$display" XAUTHORITY="$home/.Xauthority" xwininfo -root -tree |
    grep -q '("Wardbell" "Wardbell")'
}

# The machine-wide installation with its service running.
"$demo" start "$work/demo" > "$work/demo.log" 2>&1 || fail "the installation was not made"
wardbell=$work/demo/lumOA/serv/Wardbell
"$probe" running || fail "the service does not run"

# The installer as sudo leaves it: the desktop user in SUDO_UID, their display, no XAUTHORITY.
pid=$(env -u XAUTHORITY -u DBUS_SESSION_BUS_ADDRESS SUDO_UID="$uid" DISPLAY="$display" QT_QPA_PLATFORM=xcb \
  "$probe" start "$wardbell") || fail "the controller was not started"
[ "$(stat -c %u "/proc/$pid")" = 0 ] || fail "the controller does not run as root"
grep -qx "SUDO_UID=$uid" "/proc/$pid/environ" 2>/dev/null || tr '\0' '\n' < "/proc/$pid/environ" | grep -qx "SUDO_UID=$uid" ||
  fail "the controller does not know its desktop user"
wait_for 200 user_sees_controller || fail "the controller's window is not on the user's display"
sleep 1
DISPLAY="$display" XAUTHORITY="$home/.Xauthority" "$grab" "$out/session.png" || fail "no picture of the user's screen"
kill -0 "$pid" 2>/dev/null || fail "the controller ended"

# It controls the root service: stopped from elsewhere, its watchdog starts it again.
"$probe" stop || fail "the service did not stop"
"$probe" running && fail "the service still runs"
wait_for 300 "$probe" running || fail "the controller did not start the service again"

# Its start at logon: the user's own entry, through pkexec and the action for this program.
SUDO_UID="$uid" "$probe" register "$wardbell" "$work/actions" || fail "the start at logon was not registered"
entry=$home/.config/autostart/wardbell.desktop
[ "$(stat -c %U "$entry")" = "$user" ] || fail "the autostart entry does not belong to the user"
grep -qx "Exec=\"/usr/bin/pkexec\" \"$wardbell\"" "$entry" || fail "the entry runs: $(grep Exec "$entry")"
policy=$work/actions/org.arvona.wardbell.policy
grep -q "<annotate key=\"org.freedesktop.policykit.exec.path\">$wardbell</annotate>" "$policy" ||
  fail "the polkit action names another program"
grep -q 'org.freedesktop.policykit.exec.allow_gui">true<' "$policy" || fail "pkexec would not keep the display"
grep -q '<allow_active>auth_admin_keep</allow_active>' "$policy" || fail "the action needs no administrator"

# The menu's entries: in the user's own menu, theirs, each program through pkexec.
SUDO_UID="$uid" "$probe" menu ArvonaCheck "$work/demo" || fail "the menu entries were not made"
menu=$home/.local/share/applications/程序/ArvonaCheck
for name in 初始数据录入 服务控制器 卸载; do
  [ "$(stat -c %U "$menu/$name.desktop")" = "$user" ] || fail "the menu entry $name does not belong to the user"
done
grep -qx "Exec=\"/usr/bin/pkexec\" \"$work/demo/lumOA/bin/Seedfill\"" "$menu/初始数据录入.desktop" ||
  fail "the editor's entry runs: $(grep Exec "$menu/初始数据录入.desktop")"
grep -qx "Exec=\"/usr/bin/pkexec\" \"$ARVONA_SYSTEM_ROOT/windows/ArvUninstall\"" "$menu/卸载.desktop" ||
  fail "the uninstaller's entry runs: $(grep Exec "$menu/卸载.desktop")"
SUDO_UID="$uid" "$probe" unmenu ArvonaCheck || fail "the menu entries were not taken away"
[ ! -e "$menu" ] || fail "the menu group is still there"

"$probe" close || fail "the controller did not quit"
wait_for 100 sh -c "! kill -0 $pid" || fail "the controller still runs after its quit"
echo "the root controller showed on the user's display, kept the root service running and quit when asked"
