#!/bin/sh
# Fails when a tracked file grew past what a source or document file should be: the README once
# held its layout table thousands of times after a scripted edit replaced an empty pattern.
#   check_file_sizes.sh SOURCE_DIR
set -eu
top=$1
if ! git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "not a git checkout: nothing to check"
  exit 0
fi
status=0
readme=$(stat -c %s "$top/README.md")
if [ "$readme" -gt 10240 ]; then
  echo "README.md is $readme bytes; a newcomer's page stays under 10 KB"
  status=1
fi
big=$(cd "$top" && git ls-files -z | xargs -0 -r stat -c '%s %n' 2>/dev/null | awk '$1 > 262144 {print "  " $2 " (" int($1 / 1024) " KiB)"}')
if [ -n "$big" ]; then
  echo "tracked files larger than 256 KiB:"
  echo "$big"
  status=1
fi
exit $status
