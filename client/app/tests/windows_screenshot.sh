#!/bin/sh
# Shows the notice composer, the file composer, the receive window and the folder picker, one
# after the other, and saves each screen; run through testsupport/xvfb_check.sh:
#   windows_screenshot.sh GALLERY SCREENGRAB OUT_PREFIX
# writes OUT_PREFIX_composer.png, _sendfile.png, _receive.png and _folder.png. Fails when a window
# never showed, or its program crashed or ended before its picture was taken.
set -u
gallery=$1; grab=$2; out=$3
. "$X_SESSION"
log=$work/gallery.log
mkdir -p "$work/home/文档" "$work/home/下载" "$work/files"
start_window_manager
for shown in "composer:^发送通知$" "sendfile:^发送文件$" "receive:^接收文件$" "folder:^选择目录$"; do
  name=${shown%%:*}
  caption=${shown#*:}
  HOME="$work/home" "$gallery" "$name" "$work/files" > "$log" 2>&1 &
  pid=$!
  expect_window "$caption" "the $name window"
  activate_window "$win"
  grab_running "${out}_$name.png" "the $name window"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
done
echo "the composer, file composer, receive window and folder picker showed"
