#!/usr/bin/env bash
# Installs what is missing, builds, and runs the project's main program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh default
# Three simulated modules; the first demo lists them through the C
# interface, the second drives a camera on the first of them, the third
# streams the tq720a and tq280 cameras, the fourth reads depth from the
# tq720a camera.
export TQ_SIM="${TQ_SIM:-tq720a,tq280,tq590a}"
build/bin/capi_enumeration_demo "$@"
build/bin/capi_camera_demo
build/bin/capi_streaming_demo
exec build/bin/capi_depth_demo
