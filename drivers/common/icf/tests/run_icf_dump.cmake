# icf_dump as a user runs it: the fixture tree copied under a folder whose
# name has a blank prints the golden records and log lines; a board without
# a folder fails with its status; a wrong call shows the usage.
#   cmake -DICF_DUMP=<program> -DFIXTURES=<folder> -DWORK=<scratch folder> -P run_icf_dump.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/board files")
file(COPY "${FIXTURES}/icfs" DESTINATION "${WORK}/board files")

function(run_icf_dump expected_result)
  execute_process(COMMAND "${ICF_DUMP}" ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL expected_result)
    message(FATAL_ERROR "icf_dump ${ARGN}: exit ${result}, expected ${expected_result}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

run_icf_dump(0 "${WORK}/board files/icfs" VKR210)
file(READ "${FIXTURES}/icf_dump.golden" golden)
if(NOT out STREQUAL golden)
  file(WRITE "${WORK}/icf_dump.out" "${out}")
  message(FATAL_ERROR "icf_dump differs from icf_dump.golden (output in ${WORK}/icf_dump.out):\n${out}")
endif()

run_icf_dump(1 "${WORK}/board files/icfs" VKR610)
if(NOT err MATCHES "cannot be analysed: status 0x20004" OR NOT out STREQUAL "log:\n  warning: No exist directory path\n")
  message(FATAL_ERROR "a missing board folder:\n${out}${err}")
endif()

run_icf_dump(2 "${WORK}/board files/icfs")
if(NOT err MATCHES "usage: icf_dump <icfs folder> <board>")
  message(FATAL_ERROR "no usage line:\n${err}")
endif()
