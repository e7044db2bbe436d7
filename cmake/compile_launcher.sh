# compile_launcher.sh [<name>=<value>...] <compile command...> (run by
# bash; the build's compiler launcher, cmake/TqBuildSpeed.cmake)
# Runs the compile command (the compiler cache's, or the compiler's) in the
# environment given before it and, when a source or header its dependency
# file names was written after the compile began, dates the object before
# that start, so that the next build compiles it again (changed_inputs.sh
# says why Ninja alone would not). A command that names no object (-o) or
# dependency file (-MF) runs as it is.
while [[ $1 =~ ^[A-Za-z_][A-Za-z0-9_]*= ]]; do
  export "$1"
  shift
done
output= depfile= previous=
for word in "$@"; do
  case $previous in
    -o) output=$word ;;
    -MF) depfile=$word ;;
  esac
  previous=$word
done
if [ -z "$output" ] || [ -z "$depfile" ]; then
  exec "$@"
fi
. "${BASH_SOURCE[0]%/*}/changed_inputs.sh"
tq_note_start "$output.started"
"$@" || exit
tq_date_back_if_changed "$output.started" "$output" "$depfile"
