# deftool as a user runs it: dump of the demo file, encode then decode back
# to the written form, dump of the encoded copy, and a broken file.
#   cmake -DDEFTOOL=<program> -DFIXTURES=<folder> -DWORK=<scratch folder> -P run_deftool.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../../../../cmake/TqRunProgram.cmake")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(expect_in text wanted)
  string(FIND "${text}" "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing \"${wanted}\" in:\n${text}")
  endif()
endfunction()

tq_run_program(deftool "${DEFTOOL}" 0 dump "${FIXTURES}/demo.def")
expect_in("${out}" "line 5: register (kind 1)")
expect_in("${out}" "  list: [STANDBY] [1h] [00120100 0 1] [leave standby]")
expect_in("${out}" "label VANA_LABEL")

set(encoded "${WORK}/demo copy.encoded.def")
set(decoded "${WORK}/demo copy.def")
tq_run_program(deftool "${DEFTOOL}" 0 encode "${FIXTURES}/demo.def" "${encoded}")
tq_run_program(deftool "${DEFTOOL}" 0 decode "${encoded}" "${decoded}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${decoded}" "${FIXTURES}/demo.written.def"
  RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "encode then decode does not give demo.written.def")
endif()

tq_run_program(deftool "${DEFTOOL}" 0 dump "${encoded}")
expect_in("${out}" "  raw name: STANDBY")
expect_in("${out}" "  list: [Reserve] [1h] [00120100 0 1] []")

file(WRITE "${WORK}/broken.def" "// ok\r\nREG 1 0034 0 9\r\n")
tq_run_program(deftool "${DEFTOOL}" 1 dump "${WORK}/broken.def")
expect_in("${err}" "line:2\nREG 1 0034 0 9\nFormat Err.")
tq_run_program(deftool "${DEFTOOL}" 1 dump "${WORK}/missing.def")
expect_in("${err}" "missing.def\nFile could not be opened.")
tq_run_program(deftool "${DEFTOOL}" 2 dump)
