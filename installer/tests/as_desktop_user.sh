#!/bin/sh
# Runs a test as a desktop user who installs into a folder of their own: as root it makes the user
# arvdesk when missing and runs the test as that user, with a copy of the install media the user
# may read; as anybody else it runs the test as it is.
#   as_desktop_user.sh MEDIA TEST ARGS...
set -eu
media=$1
shift
if [ "$(id -u)" -ne 0 ]; then
  exec "$@"
fi
user=arvdesk
id "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/sh "$user"
home=$(getent passwd "$user" | cut -d: -f6)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp -r "$media" "$work/lumOA"
# The checkout may lie in a folder the user cannot enter (root's home, a 0700 temporary folder).
test=$1
shift
cp "$test" "$work/test"
chown -R "$user" "$work/lumOA" "$work/test"
runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin LANG=C.UTF-8 \
  QT_QPA_PLATFORM=offscreen ARVONA_TEST_MEDIA="$work/lumOA" "$work/test" "$@"
