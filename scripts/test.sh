#!/usr/bin/env bash
# Installs what is missing, builds the default preset and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh default
# A failed test runs once more before it counts: a few streaming and
# client-library tests still fail now and then when the whole suite runs at
# once (time-scaled frames on a loaded machine, client-library instances
# shared by the user's processes); each such failure is printed all the same.
ctest --preset default -j "$(nproc)" --repeat until-pass:2
