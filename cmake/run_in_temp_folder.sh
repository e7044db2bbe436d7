#!/bin/sh
# Runs a test's command in a fresh temporary folder and removes the folder
# afterwards, with the command's exit status: what the test's programs write
# into their working folder (the client library's output/log.txt, scratch
# files) never lands in the build tree.
#   sh run_in_temp_folder.sh <program> [<argument>...]
folder=$(mktemp -d "${TMPDIR:-/tmp}/tq_test_XXXXXX") || exit 1
trap 'rm -rf "$folder"' EXIT
cd "$folder" || exit 1
"$@"
