#!/bin/sh
# Starts Tallyhive under Xvfb on a fresh system root with a settings file, waits for its login
# window and saves the screen as a PNG. The caption shows when openbox is installed.
#   login_screenshot.sh TALLYHIVE SCREENGRAB OUT.png
set -eu
tallyhive=$1
grab=$2
out=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/windows/system32" "$work/config" "$work/data"
printf '[SYSTEM]\nSERVERNAME=127.0.0.1\nSERVERPORT=9877\nUSERNAME=ZHANG\nAUTOSTART=0\n' \
  > "$work/root/windows/system32/ARVONATALLYHIVECLIENT.ini"
cat > "$work/run.sh" <<INNER
#!/bin/sh
# A window manager, when one is installed, draws the caption.
if command -v openbox >/dev/null 2>&1; then openbox >/dev/null 2>&1 & sleep 1; fi
"$tallyhive" &
pid=\$!
sleep 3
"$grab" "$out"
rc=\$?
kill \$pid 2>/dev/null || true
wait \$pid 2>/dev/null || true
exit \$rc
INNER
chmod +x "$work/run.sh"
ARVONA_SYSTEM_ROOT="$work/root" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 480x320x24" "$work/run.sh"
