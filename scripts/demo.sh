#!/usr/bin/env bash
# Installs what is missing, builds, and runs the project's main job: the
# device-information tool and the streaming sample on a camera module, then
# the C interface's demos. The script's exit status is the sample's.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh default

# The module path of the two tools: TQ_SIM as the caller set it; else a
# tq720a module on a simulated VKR610 board when that board's capture
# driver is built; else a tq720a module through the simulated-module
# OpenNI2 plug-in.
if [[ -v TQ_SIM ]]; then
  module_path="$TQ_SIM"
elif [[ -e build/lib/OpenNI2/Drivers/libVKR610.so.0 ]]; then
  module_path="vkr610:tq720a"
else
  module_path="tq720a"
fi
echo "Module path: TQ_SIM=$module_path"

# tq720_info writes production.bin and calibration.bin into its working
# folder: a scratch one, removed at the end.
bin="$PWD/build/bin"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && TQ_SIM="$module_path" "$bin/tq720_info") || echo "tq720_info ended with status $?"
sample_status=0
TQ_SIM="$module_path" "$bin/tq720_sample" || sample_status=$?

# Three simulated modules; the first demo lists them through the C
# interface, the second drives a camera on the first of them, the third
# streams the tq720a and tq280 cameras, the fourth reads depth from the
# tq720a camera.
export TQ_SIM="${TQ_SIM:-tq720a,tq280,tq590a}"
build/bin/capi_enumeration_demo "$@"
build/bin/capi_camera_demo
build/bin/capi_streaming_demo
build/bin/capi_depth_demo
exit "$sample_status"
