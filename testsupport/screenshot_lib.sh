# What the screenshot checks under Xvfb share; sourced with $grab (the screengrab program) and
# $work (a scratch folder) set.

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

# settled_grab OUT.png: the screen once it stops changing, two grabs in a row alike.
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

# A window manager, for the windows' frames and focus.
start_window_manager() {
  openbox >/dev/null 2>&1 &
  wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"; }
  wait_for 100 wm_up || echo "note: no window manager came up"
}
