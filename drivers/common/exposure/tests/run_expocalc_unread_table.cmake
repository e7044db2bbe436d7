# expocalc on a profile whose table cannot be read: the table is named with
# the reason (larger than the 16 MiB bound of the files it reads, or not a
# file that can be read; a FIFO is never waited on), and only a table that
# was read and holds no row is called empty. Run in a scratch working folder
# (the large table is a sparse file, no room on the disk).
#   cmake -DEXPOCALC=<program> -P run_expocalc_unread_table.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../../../../cmake/TqRunProgram.cmake")

file(WRITE over.tbl "")
execute_process(COMMAND truncate -s 16777217 over.tbl RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "could not make the sparse table over.tbl")
endif()
file(WRITE empty.tbl "// no rows\r\n\r\n")
file(MAKE_DIRECTORY folder.tbl)
execute_process(COMMAND mkfifo fifo.tbl RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "could not make the FIFO fifo.tbl")
endif()
# The sheet's backslashes become the separators of the path that was tried.
set(cases
  "over.tbl|Calculate failed: the table is larger than 16 MiB. (over.tbl)"
  "missing.tbl|Calculate failed: the table cannot be read. (missing.tbl)"
  "sub\\missing.tbl|Calculate failed: the table cannot be read. (sub/missing.tbl)"
  "folder.tbl|Calculate failed: the table cannot be read. (folder.tbl)"
  "fifo.tbl|Calculate failed: the table cannot be read. (fifo.tbl)"
  "empty.tbl|Calculate failed: the table is empty.")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 sheet)
  list(GET fields 1 expected)
  file(WRITE profile.ini "[gain00]\nsheet=${sheet}\n[shutter00]\nsheet=${sheet}\n")
  foreach(algorithm gain00 shutter00)
    tq_run_program(expocalc "${EXPOCALC}" 1 profile.ini ${algorithm} 3)
    if(NOT err STREQUAL "${expected}\n")
      message(FATAL_ERROR "expocalc profile.ini ${algorithm} 3 with the sheet ${sheet} said:\n${err}")
    endif()
  endforeach()
endforeach()
