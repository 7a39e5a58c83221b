# Shell helpers of the screenshot checks under Xvfb, sourced by the script that runs inside
# xvfb-run. They use three variables of that script: grab (the screengrab program), work (a
# scratch folder) and pid (the program under test, once started).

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

# settled_grab OUT.png: the screen once it stops changing (two grabs in a row alike).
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

# Starts openbox and waits until it runs, so that windows get their captions and focus.
start_window_manager() {
  openbox >/dev/null 2>&1 &
  wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"; }
  wait_for 100 wm_up || echo "note: no window manager came up"
}

# activate_window ID: raises the window and gives it the keyboard.
activate_window() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1"
}

# window NAME: the first visible window whose title matches the regular expression NAME.
window() { xdotool search --onlyvisible --name "$1" | head -n 1; }
has_window() { [ -n "$(window "$1")" ]; }
no_window() { [ -z "$(window "$1")" ]; }
activate() { activate_window "$(window "$1")"; }
