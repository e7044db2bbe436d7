#!/usr/bin/env bash
# Installs what is missing, builds only what the demos run, and runs the
# project's main job: the device-information tool and the streaming sample
# on a camera module, then the C interface's demos. Each run has a heading;
# the last line is the verdict, and the exit status is 0 only when every
# run passed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

# The programs, the plug-ins OpenNI2 loads for them (the simulated-module
# plug-in; the VKR610 driver with its client library, USB driver and driver
# host; the simulated boards), nothing else. Building VKR610 also lays out
# its driver folder and icf folder. The OpenNI2 copy is made when the tree
# is configured.
targets=(tq720_info tq720_sample capi_enumeration_demo capi_camera_demo capi_streaming_demo capi_depth_demo
  SimModule VKR610 devpipe_api_mpsoc devpipe_driver_mpsoc tq_driverhost tqsim_boards)
cmake --preset default >/dev/null
cmake --build --preset default --target "${targets[@]}"

# The module path of the two tools: TQ_SIM as the caller set it, else a
# tq720a module on a simulated VKR610 board.
module_path="${TQ_SIM:-vkr610:tq720a}"
bin="$PWD/build/bin"
runs=0
failed=()

# Runs one program under a heading and notes it when it fails.
#   run <heading> <command>...
run() {
  local heading="$1"
  shift
  printf '\n==== %s ====\n' "$heading"
  runs=$((runs + 1))
  local status=0
  "$@" || status=$?
  if ((status != 0)); then
    echo "(exit status $status)"
    failed+=("$heading")
  fi
}

# tq720_info writes production.bin and calibration.bin into its working
# folder: a scratch one, removed at the end.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
run "tq720_info on TQ_SIM=$module_path" env -C "$work" TQ_SIM="$module_path" "$bin/tq720_info"
run "tq720_sample on TQ_SIM=$module_path" env TQ_SIM="$module_path" "$bin/tq720_sample"

# Three simulated modules; the first demo lists them through the C
# interface, the second drives a camera on the first of them, the third
# streams the tq720a and tq280 cameras, the fourth reads depth from the
# tq720a camera.
export TQ_SIM="${TQ_SIM:-tq720a,tq280,tq590a}"
run "capi_enumeration_demo on TQ_SIM=$TQ_SIM" "$bin/capi_enumeration_demo" "$@"
run "capi_camera_demo" "$bin/capi_camera_demo"
run "capi_streaming_demo" "$bin/capi_streaming_demo"
run "capi_depth_demo" "$bin/capi_depth_demo"

echo
if ((${#failed[@]} == 0)); then
  echo "demo: all $runs runs passed"
else
  list="$(printf '%s; ' "${failed[@]}")"
  echo "demo: FAILED: ${#failed[@]} of $runs runs failed: ${list%; }"
  exit 1
fi
