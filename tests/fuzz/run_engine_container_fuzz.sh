#!/bin/sh
# run_engine_container_fuzz.sh BINARY WORKDIR SECONDS: runs the engine
# container fuzz target for SECONDS, seeded with containers that
# make_engine_seeds.py writes to WORKDIR/seeds. The corpus it grows lives in
# WORKDIR/corpus, and an input that failed is kept in WORKDIR as crash-*,
# timeout-* or oom-*.
set -eu
binary=$1
work=$2
seconds=$3
mkdir -p "$work/corpus"
python3 "$(dirname "$0")/make_engine_seeds.py" "$work/seeds"
exec "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/" -print_final_stats=1 "$work/corpus" "$work/seeds"
