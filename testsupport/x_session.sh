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

# The first visible window whose caption matches the regular expression, or nothing.
window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
has_window_named() { [ -n "$(window_named "$1")" ]; }

# expect_window CAPTION_REGEX WHAT: waits up to 20 s for the window; fails when the program ended
# first or the window never came. Leaves its id in win.
expect_window() {
  wait_for 200 has_window_named "$1" || { alive || fail "$2 ended before it showed its window"; fail "no window of $2"; }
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
