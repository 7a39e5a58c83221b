#!/bin/sh
# Wardbell under Xvfb with a tray host (trayer) on a demo installation: its tray icon, its menu, the
# backup dialog and, with the service stopped, the restore dialog, saved as PNGs in OUTDIR. Fails when
# the program crashed, never put its icon into the tray or a window did not show.
#   wardbell_screenshot.sh WARDBELL SCREENGRAB DEMO OUTDIR
set -eu
wardbell=$1
grab=$2
demo=$3
out=$4
mkdir -p "$out"
work=$(mktemp -d /tmp/arv-shot-XXXXXX)
chmod 755 "$work"  # as root the web server's workers run as another account
cleanup() {
  "$demo" stop "$work/demo" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
"$demo" start "$work/demo" >"$work/demo.log" 2>&1 || { cat "$work/demo.log"; exit 1; }
mkdir -m 700 "$work/run"
cat > "$work/inner.sh" <<INNER
#!/bin/sh
set -u
fail() { echo "screenshot: \$*" >&2; kill \$pid 2>/dev/null; exit 1; }
openbox >/dev/null 2>&1 &
trayer --edge top --align right --widthtype request --height 24 --transparent false --tint 0x808080 >/dev/null 2>&1 &
sleep 1
"$wardbell" &
pid=\$!
# The icon is embedded in the tray once the panel holds a window of the program.
icon=""
for i in \$(seq 1 100); do
  icon=\$(xwininfo -root -tree | awk '/"Wardbell": \("Wardbell" "Wardbell"\)/ {print \$1; exit}')
  [ -n "\$icon" ] && break
  sleep 0.1
done
[ -n "\$icon" ] || fail "no tray icon"
sleep 2
kill -0 \$pid 2>/dev/null || fail "Wardbell ended"
"$grab" "$out/tray.png" || fail "grab"
x=\$(xwininfo -id \$icon | awk '/Absolute upper-left X/ {print \$4}')
y=\$(xwininfo -id \$icon | awk '/Absolute upper-left Y/ {print \$4}')
click() { xdotool mousemove \$((x + 8)) \$((y + 8)) click 1; sleep 1; }
visible() { xdotool search --onlyvisible --name "\$1" >/dev/null 2>&1; }
click
"$grab" "$out/menu.png" || fail "grab"
xdotool key Down Down Return
sleep 1.5
visible "数据备份" || fail "the backup dialog did not show"
"$grab" "$out/backup.png" || fail "grab"
xdotool key Escape
sleep 0.5
visible "数据备份" && fail "Escape did not close the backup dialog"
click
xdotool key Down Return
sleep 4
click
"$grab" "$out/menu-stopped.png" || fail "grab"
xdotool key Down Down Down Return
sleep 1.5
visible "数据恢复" || fail "the restore dialog did not show"
"$grab" "$out/restore.png" || fail "grab"
kill -0 \$pid 2>/dev/null || fail "Wardbell ended"
kill \$pid
exit 0
INNER
chmod +x "$work/inner.sh"
ARVONA_SYSTEM_ROOT="$work/demo/sysroot" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" \
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 800x500x24" "$work/inner.sh"
