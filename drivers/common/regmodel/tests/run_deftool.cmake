# deftool as a user runs it: dump of the demo file, encode then decode back
# to the written form, dump of the encoded copy, a broken file, and saves
# that would be too large to read again or would not read back as written.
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

# Short lines grow when saved: each bit-field text is written behind 95
# blanks, and coding adds a third. Under 1 MB read, above 16 MiB saved, in
# either form: no save, and the user's file stays, also when it is the output.
string(REPEAT "//.x\r\n" 170000 texts)
set(growing "${WORK}/growing.def")
file(WRITE "${growing}" "R 1 0034 0 8\r\n${texts}")
file(SHA256 "${growing}" before)
foreach(command encode decode)
  foreach(output "${WORK}/grown.def" "${growing}")
    tq_run_program(deftool "${DEFTOOL}" 1 ${command} "${growing}" "${output}")
    expect_in("${err}" "${output}\nFile could not be written: it would be ")
    expect_in("${err}" " bytes; a definition file of more than 16 MiB cannot be read.")
  endforeach()
endforeach()
if(EXISTS "${WORK}/grown.def")
  message(FATAL_ERROR "a save too large to read was written")
endif()
file(SHA256 "${growing}" after)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "a failed save in place changed the user's file")
endif()

# A zero byte ends a line when an encoded file is read: a line that holds one
# cannot be saved encoded. Encoded in place, the user's readable file stays,
# and the message names the line (the header comes first).
set(zero "${WORK}/zero byte.def")
execute_process(COMMAND printf "HIADDRESS 0012\\r\\nREG\\000A 5 0100 0 8 //x\\r\\nR2 2 0101 0 8 //second\\r\\n"
  OUTPUT_FILE "${zero}")
file(SHA256 "${zero}" before)
file(GLOB entries_before "${WORK}/*")
tq_run_program(deftool "${DEFTOOL}" 1 encode "${zero}" "${zero}")
expect_in("${err}" "${zero}\nFile could not be written: line 3 would hold a zero byte, which ends an encoded line when it is read:\nREG\\0A ")
file(SHA256 "${zero}" after)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "a failed encoding in place changed the user's file")
endif()
file(GLOB entries_after "${WORK}/*")
if(NOT entries_before STREQUAL entries_after)
  message(FATAL_ERROR "a failed encoding left ${entries_after}, not ${entries_before}")
endif()

# A decoded line may hold a line break (LF, or CR LF): written plain, its
# tail would read back as one more line, here a register. Decoded in place,
# the encoded file stays, and the message names the line (the header is not
# written back).
set(shown_lf "\\n")
set(shown_crlf "\\r\\n")
foreach(break lf crlf)
  set(hidden "${WORK}/line break ${break}.def")
  file(COPY_FILE "${FIXTURES}/line_break_${break}.encoded.def" "${hidden}")
  file(GLOB entries_before "${WORK}/*")
  tq_run_program(deftool "${DEFTOOL}" 1 decode "${hidden}" "${hidden}")
  expect_in("${err}" "${hidden}\nFile could not be written: line 2 would hold a line break, which ends a line when it is read:\nB ")
  expect_in("${err}" " //second${shown_${break}}C 3 0022 0 8 //hidden\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${hidden}" "${FIXTURES}/line_break_${break}.encoded.def"
    RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "a failed decoding in place changed the encoded file ${hidden}")
  endif()
  file(GLOB entries_after "${WORK}/*")
  if(NOT entries_before STREQUAL entries_after)
    message(FATAL_ERROR "a failed decoding left ${entries_after}, not ${entries_before}")
  endif()
endforeach()
