#!/bin/sh
# run_engine_container_fuzz.sh BINARY WORKDIR SECONDS: runs the engine
# container fuzz target for SECONDS, seeded with containers that
# make_engine_seeds.py writes to WORKDIR/seeds. The corpus it grows lives in
# WORKDIR/corpus, and an input that failed is kept in WORKDIR as crash-*,
# timeout-* or oom-*.
set -eu
python3 "$(dirname "$0")/make_engine_seeds.py" "$2/seeds"
exec sh "$(dirname "$0")/run_mime_parser_fuzz.sh" "$1" "$2" "$3" "$2/seeds"
