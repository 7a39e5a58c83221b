# Shell helpers for the checks that run one of our programs under Xvfb (xvfb_check.sh runs them and
# names this file in X_SESSION). The check sets grab (the screengrab program), log (the program's
# output) and, once started, pid (the program's process); work is the scratch folder X_WORK.
#
# A check built on these fails when the program crashed, ended early or never showed its window:
# the window must be found by its caption, and the program must still run after the picture.

work=${X_WORK:?run the check through xvfb_check.sh}

fail() {
  echo "FAIL: $*"
  [ -n "${log:-}" ] && [ -f "$log" ] && cat "$log"
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  exit 1
}

# wait_for LIMIT_TENTHS COMMAND...: runs COMMAND until it succeeds, at most LIMIT tenths of a second.
wait_for() {
  limit=$1; shift
  while [ "$limit" -gt 0 ]; do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
    limit=$((limit - 1))
  done
  return 1
}

alive() { kill -0 "$pid" 2>/dev/null; }
ended() { ! kill -0 "$pid" 2>/dev/null; }

# exited_cleanly WHAT: collects the ended program's exit status; fails unless it is 0.
exited_cleanly() {
  wait "$pid"
  rc=$?
  [ "$rc" -eq 0 ] || fail "$1 exited with $rc"
}

# The visible windows whose caption matches the regular expression, the first of them, their count.
windows_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null; }
window_named() { windows_named "$1" | head -n 1; }
window_count() { windows_named "$1" | wc -l; }
has_window_named() { [ -n "$(window_named "$1")" ]; }
no_window_named() { [ -z "$(window_named "$1")" ]; }

# activate_window ID: raises the window and gives it the keyboard; activate_named CAPTION_REGEX the
# first window of that caption.
activate_window() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1" >/dev/null 2>&1
}
activate_named() { activate_window "$(window_named "$1")"; }

# type_text DELAY_MS TEXT: types TEXT into the focused window. Its characters that the keyboard
# map lacks (Chinese) get keys of their own first; xdotool's own binding of them for the moment
# of each key press loses characters when the program reads the map late.
type_text() {
  "${X_KEYMAP_BIND:?register the check with arvona_xvfb_check}" "$2" || fail "cannot bind the keys for $2"
  xdotool type --delay "$1" "$2"
}

# expect_window CAPTION_REGEX WHAT [LIMIT_TENTHS]: waits (20 s unless told) for the window; fails
# when the program ended first or the window never came. Leaves its id in win.
expect_window() {
  wait_for "${3:-200}" has_window_named "$1" || { alive || fail "$2 ended before it showed its window"; fail "no window of $2"; }
  win=$(window_named "$1")
}

# The screen once it stops changing: two grabs in a row alike.
settled_grab() {
  "$grab" "$work/a.png" || return 1
  tries=50
  while [ "$tries" -gt 0 ]; do
    sleep 0.1
    "$grab" "$work/b.png" || return 1
    if cmp -s "$work/a.png" "$work/b.png"; then mv "$work/b.png" "$1"; return 0; fi
    mv "$work/b.png" "$work/a.png"
    tries=$((tries - 1))
  done
  return 1
}

# grab_running OUT.png WHAT: the settled screen, taken while the program runs.
grab_running() {
  settled_grab "$1" || fail "the screen did not settle"
  alive || fail "$2 ended while its picture was taken"
}

# A window manager draws the captions (openbox, from the package list).
start_window_manager() {
  openbox >/dev/null 2>&1 &
  wait_for 100 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || echo "note: no window manager came up"
}

# A notification area (trayer, from the package list) at the top right; its process in tray_pid.
start_tray_host() {
  trayer --edge top --align right --widthtype request --height 24 --transparent false --tint 0x808080 \
    >/dev/null 2>&1 &
  tray_pid=$!
  wait_for 100 sh -c 'xwininfo -root -tree | grep -q "\"panel\""' || echo "note: the notification area did not show"
}

# tray_icon NAME: the window the tray host holds for the program of that name (its class), or nothing.
tray_icon() { xwininfo -root -tree | awk -v want="\"$1\": (\"$1\" \"$1\")" 'index($0, want) {print $1; exit}'; }
has_tray_icon() { [ -n "$(tray_icon "$1")" ]; }

# The scratch folder readable by others (as root the demo's web server workers run as another
# account), with the runtime folder a private one inside it.
share_work() {
  chmod 755 "$work"
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
}

# start_demo DEMO: the demo installation of the run command in $work/demo (system root
# $work/demo/sysroot), stopped again when the check ends.
start_demo() {
  demo=$1
  share_work
  export ARVONA_SYSTEM_ROOT="$work/demo/sysroot"
  trap '"$demo" stop "$work/demo" >/dev/null 2>&1' EXIT
  "$demo" start "$work/demo" > "$work/demo.log" 2>&1 || { cat "$work/demo.log"; exit 1; }
}
