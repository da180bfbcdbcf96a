#!/usr/bin/env bash
# Runs every fuzz target for a while and prints one line per target.
#   fuzz/run.sh <build dir> <seconds per target> <work dir> [target...]
# Each target starts from its committed seeds (fuzz/corpus/<name>) and from the working corpus kept
# in <work dir>/corpus/<name>, where the inputs it finds are added, so the committed seeds stay small.
# Findings are written to <work dir>/findings/<name>/. Exit status 1 when any target found something.
# KESTRIVO_FUZZ_RUNS, when set, also stops each target after that many executions (whichever comes
# first), for long runs that aim at a number of executions with a time cap for the slow targets.
set -uo pipefail
cd "$(dirname "$0")/.."
build=$1 seconds=$2 work=$3
shift 3
targets=("$@")
((${#targets[@]})) || targets=(sidecar model_set resume jsonl_resume merge csv_field command_line wav_probe mp3_in_wav
  decode_wav decode_flac decode_mp3 decode_ogg decode_general serve_request)

export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(pwd)/tools/lsan.supp:print_suppressions=0}
# The leak check at exit leaves out the thread-local storage of libraries loaded at run time (the FFmpeg
# plugin): its tracer misreads that storage and crashes now and then ("Tracer caught signal 11"), which
# libFuzzer then reports as a crash on the empty input. Leaks are still checked, as in the sanitised tests.
export ASAN_OPTIONS=${ASAN_OPTIONS:-intercept_tls_get_addr=0}
input_root="$work/tmp"
[ -d /dev/shm ] && [ -w /dev/shm ] && input_root=/dev/shm
found=0
printf '%-13s %12s %8s %8s  %s\n' target executions cov ft findings
for name in "${targets[@]}"; do
  corpus="$work/corpus/$name" findings="$work/findings/$name"
  # The targets' input files, rewritten for every execution: in memory when the machine has /dev/shm,
  # which makes the small targets about thirty times faster than a disk file.
  export TMPDIR="$input_root/kestrivo-fuzz-$name-$$"
  mkdir -p "$corpus" "$findings" "$TMPDIR"
  log="$work/$name.log"
  # close_fd_mask=3: the code under test prints to both streams; libFuzzer's and the sanitizers'
  # reports still come through.
  # The request target's inputs are whole requests of realistic size (a head may take 32 KiB), and any
  # input is answered within the service's 1-s request timeout in the target, so a slow one shows.
  limits=(-timeout=60)
  [ "$name" = serve_request ] && limits=(-timeout=5 -max_len=262144)
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -runs="${KESTRIVO_FUZZ_RUNS:--1}" "${limits[@]}" -rss_limit_mb=2560 -close_fd_mask=3 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "fuzz/corpus/$name" >"$log" 2>&1
  status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  coverage=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)
  report=$(ls "$findings")
  failed=0
  if ((status != 0)) || [ -n "$report" ]; then
    failed=1 found=1
    report="${report//$'\n'/ } (exit $status; see $log)"
  fi
  set -- $coverage
  printf '%-13s %12s %8s %8s  %s\n' "$name" "${executions:-?}" "${2:-?}" "${4:-?}" "${report:-none}"
  # The report itself, in the output: a CI run removes its working folder, the log with it.
  if ((failed)); then grep -v '^#[0-9]' "$log" | tail -n 60 | sed 's/^/    /' || true; fi
  rm -rf "$TMPDIR"
done
exit $found
