#!/usr/bin/env bash
# Runs every registered fuzz target of the asan build on a scratch copy of its
# seed corpus. Usage: scripts/fuzz.sh [seconds per target, default 10] [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-10}"
build="${2:-build-asan}"
list="$build/fuzz_targets.txt"
[ -f "$list" ] || { echo "fuzz: no $list (build the asan preset first)" >&2; exit 1; }

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ran=0
while read -r exe seeds; do
  [ -n "$exe" ] || continue
  name="$(basename "$exe")"
  corpus="$work/$name"
  mkdir -p "$corpus"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  echo "fuzz: $name for ${seconds}s"
  "$exe" -max_total_time="$seconds" -print_final_stats=0 "$corpus" >"$work/$name.log" 2>&1 \
    || { tail -n 60 "$work/$name.log"; echo "fuzz: $name FAILED"; exit 1; }
  ran=$((ran + 1))
done <"$list"
echo "fuzz: $ran targets passed"
