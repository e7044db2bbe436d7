# Sourced (bash) by compile_launcher.sh and make_precompiled_header.sh.
#
# Ninja 1.11 (Debian 12's) records an output's time as the output's own,
# taken when its command ends. An input saved while the command ran (by an
# editor, or by `git checkout` or `git stash` during a build) then looks
# older than the output, and the next build keeps the output of the text the
# input had before. These functions date such an output before its
# command's start, so that both Ninja's checks (the file's time and the one
# it logs) find it out of date and the next build makes it again.

# tq_note_start <marker>: writes <marker>, whose time is the command's start
# by the clock the file system dates inputs with. The marker stays beside
# the output for the next time: removing it would cost a process a compile.
tq_note_start() {
  : >"$1"
}

# tq_date_back_if_changed <marker> <output> <depfile> [<input>...]: dates
# <output> a second before <marker> when the depfile (gcc's form, as Ninja
# reads it) or the list names an input written at or after <marker>'s time
# (the same tick counts: such a write may have followed the start). It runs
# for every compile, so it stays in the shell and leaves out the system's
# headers (/usr, changed by a package upgrade, not by a save): a test unit
# names about a thousand files, some seventy of them the project's. The
# target is no file, and neither is an input that is gone: each counts as
# older than the marker (Ninja builds a gone input's users again anyway).
tq_date_back_if_changed() {
  local marker="$1" output="$2" depfile="$3" text= input
  local -a inputs=("${@:4}") listed=()
  local -
  set -f
  if [[ -f $depfile ]]; then
    read -r -d '' text <"$depfile" || true
    # An escaped space belongs to its path; a line ends with a backslash.
    listed=(${text//\\ /$'\x1f'})
    listed=(${listed[@]##/usr/*})
    listed=(${listed[@]#\\})
    inputs+=("${listed[@]//$'\x1f'/ }")
  fi
  for input in "${inputs[@]}"; do
    if ! [[ $input -ot $marker ]]; then
      touch -r "$marker" -d '-1 second' "$output"
      return
    fi
  done
}
