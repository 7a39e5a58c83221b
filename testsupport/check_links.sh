#!/bin/sh
# Fails when a program links a library it must not: check_links.sh PROGRAM PATTERN (an extended
# regular expression over the names ldd lists).
set -eu
program=$1
pattern=$2
libs=$(ldd "$program" | awk '{print $1}')
bad=$(printf '%s\n' "$libs" | grep -E "$pattern" || true)
if [ -n "$bad" ]; then
  echo "$program links what it must not:"
  echo "$bad"
  exit 1
fi
echo "$program links none of: $pattern"
