#!/usr/bin/env bash
# Configures and builds one preset (default, asan or tsan); further arguments
# go to the configure step (e.g. -DTQ_DEBUG_FLAGS=-g1).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
# One compile a processor, not Ninja's two more: compiles beyond the
# processors only slow each other down (on two cores a cold asan build of
# the camera tests took 162 to 179 s two at a time, 195 s four at a time,
# Ninja's default there, and 217 to 237 s eight at a time).
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --preset "$preset" "${@:2}" >/dev/null
cmake --build --preset "$preset"
