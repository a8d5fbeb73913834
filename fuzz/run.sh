#!/usr/bin/env bash
# fuzz/run.sh [SECONDS]: builds the fuzz targets (clang, build-fuzz/) and runs each of them
# for SECONDS (60 by default), all at once, on a copy of its committed corpus. Fails when any
# target finds a crash, a hang or a broken property; what it found is kept in
# build-fuzz/findings/TARGET/ to be added to fuzz/corpus/TARGET/ once fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
work=build-fuzz/findings
rm -rf "$work"
pids=()
targets=()
for exe in build-fuzz/fuzz/fuzz_*; do
  target=${exe##*/fuzz_}
  mkdir -p "$work/$target/corpus" "$work/$target/run"
  cp -r "fuzz/corpus/$target/." "$work/$target/corpus/"
  # The whole-run targets work in the current folder: each gets one of its own.
  (cd "$work/$target/run" &&
    "$PWD/../../../fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=25 \
      -artifact_prefix="$PWD/../" "$PWD/../corpus" >"$PWD/../log" 2>&1) &
  pids+=($!)
  targets+=("$target")
done
status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz_${targets[$i]}: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/${targets[$i]}/log")"
  else
    echo "fuzz_${targets[$i]} found a problem: $work/${targets[$i]}/" >&2
    tail -n 30 "$work/${targets[$i]}/log" >&2
    status=1
  fi
done
exit $status
