#!/bin/bash
# make_precompiled_header.sh <header> <output> <depfile> <compiler> <options...>
# Makes a clang precompiled header that reads the same in every checkout,
# so that the compiler cache finds its users' objects from any clone. clang
# writes into a precompiled header the path of the header it read and the
# folder of the file it wrote; here the header comes on standard input, from
# a fixed working folder, and the result goes to standard output. When the
# header or one it includes was written while clang ran, the result is
# dated before the start, so that the next build makes it again
# (changed_inputs.sh).
set -eu
header="$1" output="$2" depfile="$3"
shift 3
. "${BASH_SOURCE[0]%/*}/changed_inputs.sh"
tq_note_start "$output.started"
cd /
"$@" -Xclang -fno-pch-timestamp -x c++-header - -o - -MD -MF "$depfile" -MT "$output" <"$header" >"$output.tmp"
mv "$output.tmp" "$output"
# clang's dependency list does not name the header read on standard input.
tq_date_back_if_changed "$output.started" "$output" "$depfile" "$header"
