#!/usr/bin/env bash
# Installs what is missing, builds, and runs the project's main program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh default
# Three simulated modules; the demo lists them through the C interface.
TQ_SIM="${TQ_SIM:-tq720a,tq280,tq590a}" exec build/bin/capi_enumeration_demo "$@"
