#!/usr/bin/env bash
# Runs every registered fuzz target of the asan build, up to nproc at a time,
# each on a scratch copy of its seed corpus, and reports each target's result.
# A failing target's log is printed and the script exits non-zero.
# Usage: scripts/fuzz.sh [seconds per target, default 10] [build dir]
# TQ_FUZZ_SKIP: space-separated target names left out of the run (a target
# whose finding is open and being worked on).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-10}"
build="${2:-build-asan}"
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || { echo "fuzz: seconds per target must be a whole number above 0, not '$seconds'" >&2; exit 1; }
limit=$((seconds > 1 ? seconds - 1 : 1))
list="$build/fuzz_targets.txt"
[ -f "$list" ] || { echo "fuzz: no $list (build the asan preset first)" >&2; exit 1; }

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# libFuzzer writes the inputs it reports (crashes, and slow units on a
# loaded machine) into the working folder unless told otherwise: they are
# kept in the build folder instead, out of the source tree.
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

# One target: its own corpus copy and log; the exit status lands in
# <name>.status so the parent can report every target once all are done.
run_target() {
  local exe="$1" seeds="$2" name corpus
  name="$(basename "$exe")"
  corpus="$work/$name.corpus"
  mkdir -p "$corpus"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  local status=0
  # libFuzzer stops only once more whole seconds than -max_total_time have
  # passed, a second late, so it is given one second less (one at least).
  # -timeout: an input that blocks (a reader waiting on a FIFO) fails in 30 s
  # instead of stalling the run for libFuzzer's default 20 minutes.
  "$exe" -max_total_time="$limit" -timeout=30 -print_final_stats=0 -artifact_prefix="$artifacts/$name-" "$corpus" >"$work/$name.log" 2>&1 || status=$?
  echo "$status" >"$work/$name.status"
}

jobs_max="$(nproc)"
names=()
while read -r exe seeds; do
  [ -n "$exe" ] || continue
  case " ${TQ_FUZZ_SKIP:-} " in *" $(basename "$exe") "*) echo "fuzz: $(basename "$exe") skipped (TQ_FUZZ_SKIP)"; continue ;; esac
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n || true; done
  names+=("$(basename "$exe")")
  echo "fuzz: $(basename "$exe") for ${seconds}s"
  run_target "$exe" "$seeds" &
done <"$list"
wait

failed=0
for name in "${names[@]}"; do
  status="$(cat "$work/$name.status" 2>/dev/null || echo missing)"
  if [ "$status" = 0 ]; then
    echo "fuzz: $name passed"
  else
    tail -n 60 "$work/$name.log"
    echo "fuzz: $name FAILED (exit $status)"
    failed=$((failed + 1))
  fi
done
echo "fuzz: ${#names[@]} targets, $failed failed"
[ "$failed" -eq 0 ]
