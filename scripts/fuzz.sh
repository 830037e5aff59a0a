#!/usr/bin/env bash
# Runs every fuzz target in BUILD/fuzz for an equal share of SECONDS, each
# from a seed corpus the seed writer makes (when it exists).
set -euo pipefail
build="$1"
total="${2:-120}"
mapfile -t targets < <(find "$build/fuzz" -maxdepth 1 -type f -name '*_fuzz' -perm -u+x | sort)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets"
  exit 1
fi
share=$(( total / ${#targets[@]} ))
[ "$share" -ge 1 ] || share=1
for t in "${targets[@]}"; do
  name=$(basename "$t")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  if [ -x "$build/fuzz/fuzz_seeds" ]; then
    "$build/fuzz/fuzz_seeds" "$name" "$corpus"
  fi
  echo "fuzz: $name for ${share}s"
  "$t" -max_total_time="$share" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
    -error_exitcode=77 "$corpus" >"$build/$name.log" 2>&1 || {
    tail -60 "$build/$name.log"
    echo "fuzz: $name FAILED"
    exit 1
  }
  grep -E '^#[0-9]+.*DONE' "$build/$name.log" | tail -1 || true
done
echo "fuzz: ${#targets[@]} targets ran clean"
