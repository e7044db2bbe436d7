#!/usr/bin/env bash
# Installs what is missing, builds, and runs the project's main program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh default
exec build/bin/tq720_info "$@"
