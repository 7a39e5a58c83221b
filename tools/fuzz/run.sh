#!/usr/bin/env bash
# Runs one fuzz target briefly: every input of its committed corpus first, then new ones for the
# given seconds. run.sh <target> <corpus folder> <seconds> <artifact folder>
# New inputs go to a scratch folder, never into the tree; an input that fails is kept in the
# artifact folder.
set -euo pipefail
target=$1 corpus=$2 seconds=$3 artifacts=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$artifacts"
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
  -artifact_prefix="$artifacts/$(basename "$target")-" "$scratch" "$corpus"
