#!/usr/bin/env bash
# Runs the README's first command (scripts/run.sh) on the demo model under a
# private Xvfb, with a scratch HOME and XDG folders and a time limit, and
# fails unless the window drew its frames.
set -euo pipefail
cd "$(dirname "$0")/.."
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/config" "$scratch/cache" "$scratch/data"
log="$scratch/run.log"
status=0
env HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
  XDG_DATA_HOME="$scratch/data" TESSARO_SELFTEST_FRAMES=3 \
  timeout 300 xvfb-run -a -s "-screen 0 1280x1024x24" scripts/run.sh >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || ! grep -q "TESSARO_SELFTEST: отрисовано 3 кадров без ошибок." "$log"; then
  echo "the README's run command failed (exit $status):"
  tail -n 40 "$log"
  exit 1
fi
grep "TESSARO_SELFTEST: отрисовано" "$log"
