#!/bin/bash
# The Slurm recipe on a real single-node Slurm that this test starts and stops itself: munged, slurmctld
# and slurmd in the foreground with private keys, sockets, ports and state folders. A 3-task job array
# runs the shards, their CSV files merged are byte for byte the CSV of one run over the whole corpus, and
# a task re-submitted alone after its shard lost its last row resumes it to the same merge. When Slurm
# cannot start, the test fails and says why.
#   slurm_array_test.sh KESTRIVO KESTRIVO_MERGE SOURCE_DIR
set -euo pipefail
export KESTRIVO=$1 KESTRIVO_MERGE=$2
source_dir=$3
source "$source_dir/tests/cluster/corpus.sh"
for tool in munged slurmctld slurmd sbatch sinfo; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (Debian packages slurm-wlm and munge)"
done

work=$(mktemp -d)
chmod 0700 "$work"
pids=()
stop_all() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop_all EXIT
cd "$work"

# munge: a fresh key and everything else in the private folder.
mkdir -m 0700 munge
dd if=/dev/urandom of=munge/munge.key bs=1024 count=1 status=none
chmod 0400 munge/munge.key
munged --foreground --force --key-file="$work/munge/munge.key" --socket="$work/munge/socket" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/munge/munged.log" --seed-file="$work/munge/seed" \
  >munge/stdout.log 2>&1 &
pids+=($!)

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
ctld_port=$(free_port)
slurmd_port=$(free_port)
while [ "$slurmd_port" = "$ctld_port" ]; do slurmd_port=$(free_port); done
node=$(hostname -s)
mkdir -p ctld slurmd
cat >slurm.conf <<CONF
ClusterName=kestrivotest
SlurmctldHost=$node
SlurmUser=root
SlurmdUser=root
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/socket
StateSaveLocation=$work/ctld
SlurmdSpoolDir=$work/slurmd
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
NodeName=$node CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$work/slurm.conf

for ((i = 0; i < 50; ++i)); do [ -S munge/socket ] && break; sleep 0.1; done
[ -S munge/socket ] || fail "munged did not start: $(cat munge/stdout.log munge/munged.log 2>/dev/null)"
slurmctld -D -f "$SLURM_CONF" >ctld.out 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" >slurmd.out 2>&1 &
pids+=($!)
state=
for ((i = 0; i < 60; ++i)); do
  state=$(sinfo -h -n "$node" -o %t 2>/dev/null || true)
  [ "$state" = idle ] && break
  sleep 0.5
done
[ "$state" = idle ] || fail "Slurm did not start (node state '${state:-none}'):
$(tail -n 20 ctld.out slurmctld.log slurmd.out slurmd.log 2>/dev/null)"

make_corpus corpus
single_run corpus single.csv

recipe=$source_dir/tools/cluster/slurm-array.sbatch
export KESTRIVO_SHARD=$source_dir/tools/cluster/kestrivo-shard
submit() { # sbatch options...
  sbatch --wait --chdir="$work" --output="$work/slurm-%A_%a.out" "$@" "$recipe" corpus out --cpu >>sbatch.log 2>&1 ||
    fail "the job array failed: $(cat sbatch.log slurm-*.out out/*.log 2>/dev/null | tail -n 40)"
}
submit --array=0-2
for k in 0 1 2; do
  grep -q "^Shard $k/3: [1-9][0-9]* of 6 file(s)$" "out/shard-$k-of-3.log" || fail "shard $k took no file or did not say so"
done
"$KESTRIVO_MERGE" -o all.csv out/shard-0-of-3.csv out/shard-1-of-3.csv out/shard-2-of-3.csv
cmp single.csv all.csv || fail "the merged CSV differs from the single run's"

drop_last_row out/shard-2-of-3.csv
submit --array=2 --export=ALL,KESTRIVO_SHARDS=3
grep -q '^  Scanned     : 1$' out/shard-2-of-3.log || fail "the resubmitted task did not analyse exactly its lost file"
"$KESTRIVO_MERGE" -o all.csv out/shard-0-of-3.csv out/shard-1-of-3.csv out/shard-2-of-3.csv
cmp single.csv all.csv || fail "the merged CSV differs from the single run's after a resume"
echo "Slurm recipe: a 3-task array merged byte-identical to one run, also after a resume"
