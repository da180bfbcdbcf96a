#!/bin/bash
# The GNU parallel recipe: 3 shards, 2 at a time, each with one detector thread, merged, is byte for byte
# the CSV of one run over the whole corpus; after a shard loses its last row, running the same command
# again resumes it and the merge is the same again.
#   parallel_shards_test.sh KESTRIVO KESTRIVO_MERGE SOURCE_DIR
set -euo pipefail
export KESTRIVO=$1 KESTRIVO_MERGE=$2
source_dir=$3
source "$source_dir/tests/cluster/corpus.sh"
command -v parallel >/dev/null || fail "GNU parallel is not installed (Debian package parallel)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
make_corpus corpus
single_run corpus single.csv

recipe=$source_dir/tools/cluster/parallel-shards.sh
bash "$recipe" 3 2 corpus out --cpu >recipe.log 2>&1 || fail "the recipe failed: $(cat recipe.log out/*.log 2>/dev/null)"
for k in 0 1 2; do
  grep -q "^Shard $k/3: [1-9][0-9]* of 6 file(s)$" "out/shard-$k-of-3.log" || fail "shard $k took no file or did not say so"
done
cmp single.csv out/all.csv || fail "the merged CSV differs from the single run's"

drop_last_row out/shard-1-of-3.csv
bash "$recipe" 3 2 corpus out --cpu >recipe.log 2>&1 || fail "the resumed recipe failed: $(cat recipe.log)"
cmp single.csv out/all.csv || fail "the merged CSV differs from the single run's after a resume"
grep -q '^  Scanned     : 1$' out/shard-1-of-3.log || fail "the resumed shard did not analyse exactly its lost file"
echo "parallel recipe: 3 shards merged byte-identical to one run, also after a resume"
