# expocalc on a profile whose table lies above the 16 MiB bound of the files
# it reads: the table is named as too large, not called empty. Run in a
# scratch working folder (the table is a sparse file, no room on the disk).
#   cmake -DEXPOCALC=<program> -P run_expocalc_oversized_table.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../../../../cmake/TqRunProgram.cmake")

file(WRITE profile.ini "[gain00]\nsheet=over.tbl\n[shutter00]\nsheet=over.tbl\n")
file(WRITE over.tbl "")
execute_process(COMMAND truncate -s 16777217 over.tbl RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "could not make the sparse table over.tbl")
endif()
foreach(algorithm gain00 shutter00)
  tq_run_program(expocalc "${EXPOCALC}" 1 profile.ini ${algorithm} 3)
  if(NOT err STREQUAL "Calculate failed: the table is larger than 16 MiB. (over.tbl)\n")
    message(FATAL_ERROR "expocalc profile.ini ${algorithm} 3 said:\n${err}")
  endif()
endforeach()
