#!/bin/bash
# Kestrivo over a corpus as a Slurm job array: task K of N runs shard K/N into its own CSV file.
#
#   sbatch --array=0-7 tools/cluster/slurm-array.sbatch /data/recordings /data/results --cpu
#   kestrivo-merge -o /data/results/all.csv /data/results/shard-*-of-8.csv
#
# A task that died is submitted again alone and continues its CSV file. Give N then, since a one-task
# array counts 1:
#   sbatch --array=3 --export=ALL,KESTRIVO_SHARDS=8 tools/cluster/slurm-array.sbatch /data/recordings /data/results --cpu
#
# Environment: KESTRIVO_SHARD (the kestrivo-shard script; default: kestrivo-shard on PATH), KESTRIVO_SHARDS
# (N; default the array's task count); see kestrivo-shard for KESTRIVO. The detector gets one intra-op
# thread per CPU given to the task (--cpus-per-task).
#SBATCH --job-name=kestrivo
#SBATCH --cpus-per-task=1
set -euo pipefail
export KESTRIVO_THREADS=${SLURM_CPUS_PER_TASK:-1}
exec "${KESTRIVO_SHARD:-kestrivo-shard}" "$SLURM_ARRAY_TASK_ID" "${KESTRIVO_SHARDS:-$SLURM_ARRAY_TASK_COUNT}" "$@"
