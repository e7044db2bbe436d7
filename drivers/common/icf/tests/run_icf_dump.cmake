# icf_dump as a user runs it: the fixture tree copied under a folder whose
# name has a blank prints the golden records and log lines; a board without
# a folder fails with its status; a wrong call shows the usage.
#   cmake -DICF_DUMP=<program> -DFIXTURES=<folder> -DWORK=<scratch folder> -P run_icf_dump.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../../../../cmake/TqRunProgram.cmake")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/board files")
file(COPY "${FIXTURES}/icfs" DESTINATION "${WORK}/board files")

tq_run_program(icf_dump "${ICF_DUMP}" 0 "${WORK}/board files/icfs" VKR210)
file(READ "${FIXTURES}/icf_dump.golden" golden)
if(NOT out STREQUAL golden)
  file(WRITE "${WORK}/icf_dump.out" "${out}")
  message(FATAL_ERROR "icf_dump differs from icf_dump.golden (output in ${WORK}/icf_dump.out):\n${out}")
endif()

tq_run_program(icf_dump "${ICF_DUMP}" 1 "${WORK}/board files/icfs" VKR610)
if(NOT err MATCHES "cannot be analysed: status 0x20004" OR NOT out STREQUAL "log:\n  warning: No exist directory path\n")
  message(FATAL_ERROR "a missing board folder:\n${out}${err}")
endif()

tq_run_program(icf_dump "${ICF_DUMP}" 2 "${WORK}/board files/icfs")
if(NOT err MATCHES "usage: icf_dump <icfs folder> <board>")
  message(FATAL_ERROR "no usage line:\n${err}")
endif()
