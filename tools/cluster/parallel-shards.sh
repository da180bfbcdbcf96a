#!/bin/bash
# Kestrivo over a corpus on one machine with GNU parallel: N shards, J at a time, then one merged CSV.
#
#   tools/cluster/parallel-shards.sh N J INPUT_DIR OUT_DIR [kestrivo options]
#
# OUT_DIR gets shard-K-of-N.csv (and .log) for each shard and all.csv, the merge. Running the same command
# again resumes every shard from its own CSV file, so shards that died continue where they stopped.
# Each shard's detector gets KESTRIVO_THREADS intra-op threads (default 1): on C cores, J * threads <= C.
# Environment: KESTRIVO_SHARD (default: kestrivo-shard beside this script, else on PATH) and KESTRIVO_MERGE
# (default: kestrivo-merge on PATH) name the programs; see kestrivo-shard for KESTRIVO.
set -euo pipefail
n=$1 jobs=$2 input=$3 out=$4
shift 4
here=$(dirname "$(readlink -f "$0")")
shard=${KESTRIVO_SHARD:-}
if [ -z "$shard" ]; then
  if [ -x "$here/kestrivo-shard" ]; then shard=$here/kestrivo-shard; else shard=kestrivo-shard; fi
fi
merge=${KESTRIVO_MERGE:-kestrivo-merge}
# parallel's exit status is the number of shards that failed; each is named before the merge is refused.
seq 0 $((n - 1)) | parallel --will-cite --quote --halt never -j "$jobs" "$shard" {} "$n" "$input" "$out" "$@" || {
  echo "parallel-shards: $? shard(s) failed; see $out/shard-*-of-$n.log, then run the same command again" >&2
  exit 1
}
shards=()
for ((k = 0; k < n; ++k)); do shards+=("$out/shard-$k-of-$n.csv"); done
"$merge" -o "$out/all.csv" "${shards[@]}"
