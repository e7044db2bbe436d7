# Runs expocalc on every line of CASES (arguments, fixture files relative to
# FIXTURES) and compares the whole transcript with GOLDEN.
#   cmake -DEXPOCALC=... -DFIXTURES=... -DCASES=... -DGOLDEN=... [-DUPDATE=ON] -P run_expocalc.cmake
file(STRINGS ${CASES} cases)
set(transcript "")
foreach(line IN LISTS cases)
  separate_arguments(args UNIX_COMMAND "${line}")
  execute_process(COMMAND ${EXPOCALC} ${args} WORKING_DIRECTORY ${FIXTURES}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
  string(APPEND transcript "$ expocalc ${line}\n${out}${err}exit ${code}\n\n")
endforeach()
if(UPDATE)
  file(WRITE ${GOLDEN} "${transcript}")
  return()
endif()
file(READ ${GOLDEN} expected)
if(NOT transcript STREQUAL expected)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/expocalc.actual "${transcript}")
  execute_process(COMMAND diff -u ${GOLDEN} ${CMAKE_CURRENT_BINARY_DIR}/expocalc.actual)
  message(FATAL_ERROR "expocalc output differs from ${GOLDEN}")
endif()
