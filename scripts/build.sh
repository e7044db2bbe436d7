#!/usr/bin/env bash
# Configures and builds one preset (default, asan or tsan); further arguments
# go to the configure step (e.g. -DTQ_DEBUG_FLAGS=-g1).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
cmake --preset "$preset" "${@:2}" >/dev/null
cmake --build --preset "$preset"
