#!/bin/sh
# Runs the update window as the tray item opens it, under Xvfb with a window manager, and drives it
# as a user would: Enter answers the update question with Yes, the window shows the download with
# its gauge, a click on "中止" asks whether to stop, Enter says Yes and the window closes. Saves
# OUT_PREFIX_question.png, OUT_PREFIX.png (the download) and OUT_PREFIX_stop.png:
#   check_new_version_screenshot.sh SHOW SCREENGRAB OUT_PREFIX
# Fails when the program crashed, never showed its window or did not stop as asked.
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
"$show" > "$work/show.log" 2>&1 &
pid=$!

box='^KelvaroOA 提示$'
wait_for 200 has_window "$box" || { alive || fail "the program ended before it asked"; fail "no update question"; }
activate "$box"
settled_grab "$out"_question.png || fail "the screen did not settle"
xdotool key Return
wait_for 50 no_window "$box" || fail "Enter did not answer the question"

check='^检查新版本$'
wait_for 100 has_window "$check" || fail "the window did not become visible after Yes"
sleep 1
settled_grab "$out".png || fail "the screen did not settle"
alive || fail "the program ended during the download"

# "中止" sits at the right of the panel.
id=$(window "$check")
activate_window "$id"
xdotool mousemove --window "$id" 272 50 click 1
wait_for 100 has_window "$box" || fail "no stop question after 中止"
activate "$box"
settled_grab "$out"_stop.png || fail "the screen did not settle"
xdotool key Return
wait_for 100 sh -c "! kill -0 $pid" || fail "the window did not close after the stop"
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || { cat "$work/show.log"; echo "FAIL: the program exited with $rc"; exit 1; }
echo "the update window asked, showed the download, asked to stop and closed"
INNER
chmod +x "$work/run.sh"
mkdir -p "$work/root"
ARVONA_SYSTEM_ROOT="$work/root" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb LANG=C.UTF-8 \
  xvfb-run -a -s "-screen 0 480x320x24" "$work/run.sh" "$show" "$grab" "$out" "$work" "$helpers"
