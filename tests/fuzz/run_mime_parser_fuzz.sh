#!/bin/sh
# run_mime_parser_fuzz.sh BINARY WORKDIR SECONDS SEED_DIR...: runs the MIME
# parser fuzz target for SECONDS. The corpus it grows lives in
# WORKDIR/corpus (the seed directories are only read), and an input that
# failed is kept in WORKDIR as crash-*, timeout-* or oom-*.
set -eu
binary=$1
work=$2
seconds=$3
shift 3
mkdir -p "$work/corpus"
exec "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/" -print_final_stats=1 "$work/corpus" "$@"
