#!/bin/sh
# Shows the notice composer, the file composer, the receive window and the folder picker under
# Xvfb, one after the other, and saves each screen:
#   windows_screenshot.sh GALLERY SCREENGRAB OUT_PREFIX
# writes OUT_PREFIX_composer.png, _sendfile.png, _receive.png and _folder.png. Fails when a window
# never showed, or its program crashed or ended before its picture was taken.
set -eu
gallery=$1
grab=$2
out=$3
helpers=$(cd "$(dirname "$0")/../../../testsupport" && pwd)/x_session.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/文档" "$work/home/下载" "$work/files"
cat > "$work/run.sh" <<'INNER'
#!/bin/sh
set -u
gallery=$1; grab=$2; out=$3; work=$4
. "$5"
log=$work/gallery.log
start_window_manager
for shown in "composer:^发送通知$" "sendfile:^发送文件$" "receive:^接收文件$" "folder:^选择目录$"; do
  name=${shown%%:*}
  caption=${shown#*:}
  QT_IM_MODULE= "$gallery" "$name" "$work/files" > "$log" 2>&1 &
  pid=$!
  expect_window "$caption" "the $name window"
  xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
  grab_running "${out}_$name.png" "the $name window"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
done
echo "the composer, file composer, receive window and folder picker showed"
INNER
chmod +x "$work/run.sh"
HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work" \
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" "$work/run.sh" "$gallery" "$grab" "$out" "$work" "$helpers"
