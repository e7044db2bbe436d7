#!/usr/bin/env bash
# Installs what is missing, builds the default preset and runs every test.
# Arguments go to the configure step (CI asks for line tables only).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh default "$@"
# Each test runs once: a test that fails now and then is a fault to find.
# Two tests a processor: most of the suite's time is waiting (on the
# project clock, on a peer's real-time floor, on a stalled module's
# time-out), not computing.
ctest --preset default -j "$((2 * $(nproc)))"
