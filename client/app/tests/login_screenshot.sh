#!/bin/sh
# Starts Tallyhive under Xvfb on a fresh system root with a settings file, waits for its login
# window and saves the screen as a PNG:
#   login_screenshot.sh TALLYHIVE SCREENGRAB OUT.png
# Fails when the program crashed, ended or never showed its login window.
set -eu
tallyhive=$1
grab=$2
out=$3
helpers=$(cd "$(dirname "$0")/../../../testsupport" && pwd)/x_session.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/windows/system32" "$work/config" "$work/data"
printf '[SYSTEM]\nSERVERNAME=127.0.0.1\nSERVERPORT=9877\nUSERNAME=ZHANG\nAUTOSTART=0\n' \
  > "$work/root/windows/system32/ARVONATALLYHIVECLIENT.ini"
cat > "$work/run.sh" <<'INNER'
#!/bin/sh
set -u
tallyhive=$1; grab=$2; out=$3; work=$4
. "$5"
log=$work/tallyhive.log
start_window_manager
QT_IM_MODULE= "$tallyhive" > "$log" 2>&1 &
pid=$!
expect_window "^KelvaroOA 客户端登录$" Tallyhive
xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
grab_running "$out" Tallyhive
kill "$pid"
wait "$pid" 2>/dev/null || true
echo "Tallyhive showed its login window"
INNER
chmod +x "$work/run.sh"
ARVONA_SYSTEM_ROOT="$work/root" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 480x320x24" "$work/run.sh" "$tallyhive" "$grab" "$out" "$work" "$helpers"
