#!/usr/bin/env bash
# Runs Debian's NiViewer2 under Xvfb against one simulated board, as a user
# tries an OpenNI2 application on our drivers: the viewer must come up, keep
# running and leave only when told to. With --picture the screen must come
# to show the board's picture (the many grey levels of its test pattern);
# boards whose stream cannot start yet (a VKR610's module before its icf, a
# LYNX in boot mode) show a black window, which is not a failure here.
# The viewer works in the current folder (its log, the screen file and the
# client library's output/ go there).
#   niviewer2_under_xvfb.sh <build lib folder> <TQ_SIM board> [--picture]
# Exits 77 (skipped) without NiViewer2 or xvfb-run; scripts/setup.sh installs both.
set -u

if [[ ${1:-} == --in-display ]]; then
  # Inside xvfb-run: the viewer's session.
  picture=$2
  NiViewer2 >viewer.log 2>&1 &
  viewer=$!
  trap 'kill -TERM $viewer 2>/dev/null' EXIT
  # Distinct pixel values of the screen (an XWD image: header, colour map,
  # then the pixels): a few for the viewer's frame lines, hundreds with a
  # picture.
  word() { od -An -v -tu1 -j "$1" -N4 fb/Xvfb_screen0 | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }'; }
  colours() { od -An -v -tx4 -w4 -j $(($(word 0) + 12 * $(word 76))) fb/Xvfb_screen0 | sort -u | wc -l; }
  seen=no
  # Looks every half second: for 5 s without --picture; with it, until the
  # picture shows, for at most 2 minutes (a viewer that never shows it).
  started=$SECONDS
  while ((SECONDS - started < 120)); do
    if ! kill -0 "$viewer" 2>/dev/null; then
      wait "$viewer"
      echo "NiViewer2 left by itself with status $?:"
      grep -v 'Register read' viewer.log | tail -n 20
      exit 1
    fi
    if [[ $picture == yes ]]; then
      if (($(colours) > 100)); then
        seen=yes
        break
      fi
    elif ((SECONDS - started >= 5)); then
      break
    fi
    sleep 0.5
  done
  trap - EXIT
  kill -TERM "$viewer"
  wait "$viewer"
  status=$?
  if ((status != 143)); then
    echo "NiViewer2 ended with status $status when terminated (143 expected)"
    exit 1
  fi
  if [[ $picture == yes && $seen == no ]]; then
    echo "NiViewer2 showed no picture within 2 minutes"
    exit 1
  fi
  echo "NiViewer2 ran and ended when told$([[ $seen == yes ]] && echo ', showing the picture')"
  exit 0
fi

self=$(realpath "$0")
lib=$1 board=$2
picture=no
[[ ${3:-} == --picture ]] && picture=yes
if ! command -v NiViewer2 >/dev/null || ! command -v xvfb-run >/dev/null; then
  echo "NiViewer2 or xvfb-run is not installed (scripts/setup.sh installs them): skipped"
  exit 77
fi
mkdir -p fb || exit 1
# The build tree's OpenNI2 copy, which loads the drivers beside it.
export TQ_SIM=$board LD_LIBRARY_PATH=$lib
exec xvfb-run -a -s "-fbdir $PWD/fb -screen 0 1280x1024x24" bash "$self" --in-display "$picture"
