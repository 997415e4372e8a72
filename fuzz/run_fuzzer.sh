#!/usr/bin/env bash
# Runs one fuzz target for a bounded time:
#   run_fuzzer.sh TARGET CORPUS_DIR BUILD_DIR SECONDS
# New inputs go to BUILD_DIR/fuzz-corpus/<target>; the kept corpus is read only.
set -euo pipefail
target="$1" corpus="$2" out="$3" seconds="$4"
name="$(basename "$target")"
work="$out/fuzz-corpus/$name"
mkdir -p "$work" "$out/failures"
# -timeout: one input running longer than 10 s counts as a hang.
# -rss_limit_mb: a runaway allocation fails instead of swapping.
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
  -print_final_stats=1 -artifact_prefix="$out/failures/$name-" "$work" "$corpus"
