#!/bin/sh
# The configuration page under Xvfb with a window manager, checked as a user meets it: the page
# shows with the machine's address, Tab walks to the port, the explanation follows what is typed,
# Return in the port field presses "确定" and brings the refusal of an address that is not this
# machine's, Escape asks the exit question, and Return on it (Yes) ends the program. Saves
# OUTDIR/page.png, typed.png, refused.png and exit.png. Fails when the program crashed, a window did
# not show or a key did not do what it should.
#   config_page_screenshot.sh CONFIG_PAGE_SHOT SCREENGRAB OUTDIR
set -eu
shot=$1
grab=$2
out=$3
mkdir -p "$out"
lib=$(cd "$(dirname "$0")/../../testsupport" && pwd)/screenshot_lib.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/run.sh" <<'INNER'
#!/bin/sh
set -u
shot=$1; grab=$2; out=$3; work=$4
. "$5"
fail() { echo "FAIL: $*"; cat "$work/shot.log"; kill "$pid" 2>/dev/null; exit 1; }
alive() { kill -0 "$pid" 2>/dev/null; }
visible() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }

start_window_manager
QT_IM_MODULE= "$shot" "$work/Arvona" > "$work/shot.log" 2>&1 &
pid=$!

wait_for 200 visible "系统配置" || { alive || fail "the program ended before it showed the page"; fail "no page"; }
win=$(xdotool search --onlyvisible --name "^系统配置\$" | head -n 1)
xdotool windowactivate --sync "$win" >/dev/null 2>&1 || xdotool windowfocus --sync "$win"
settled_grab "$out/page.png" || fail "the screen did not settle"

# The host field has the focus: another address, then Tab to the port.
xdotool key --delay 50 ctrl+a
xdotool type --delay 40 '198.51.100.7'
xdotool key --delay 50 Tab ctrl+a
xdotool type --delay 40 '8080'
settled_grab "$out/typed.png" || fail "the screen did not settle"

xdotool key Return
wait_for 100 visible "错误" || fail "Return in the port field brought no refusal"
settled_grab "$out/refused.png" || fail "the screen did not settle"
xdotool key Return
wait_for 100 sh -c "! xdotool search --onlyvisible --name '^错误\$'" || fail "Return did not close the box"
visible "系统配置" || fail "the page went away after the refusal"

xdotool key Escape
wait_for 100 visible "退出安装" || fail "Escape asked no exit question"
settled_grab "$out/exit.png" || fail "the screen did not settle"
xdotool key Return
wait_for 100 sh -c "! kill -0 $pid" || fail "Yes on the exit question did not end the program"
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || fail "the program ended with $rc"
echo "the page showed, took the keys and ended on its exit question"
INNER
chmod +x "$work/run.sh"
XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 800x500x24" "$work/run.sh" "$shot" "$grab" "$out" "$work" "$lib"
