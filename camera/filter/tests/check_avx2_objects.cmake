# Fails when an object compiled for AVX2 defines code under a name without
# "avx2": such code (an inline function, a template of a shared type) may be
# what the linker keeps for every caller, the SSE and portable paths
# included, and a processor without AVX2 cannot run it.
#
#   cmake -DOBJECTS=<objects separated by |> -DNM=<nm> -P check_avx2_objects.cmake
string(REPLACE "|" ";" objects "${OBJECTS}")
set(checked 0)
set(shared "")
foreach(object IN LISTS objects)
  if(NOT object MATCHES "avx2")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND "${NM}" --defined-only "${object}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${object}")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-f]+ [TWi] (.+)$" AND NOT CMAKE_MATCH_1 MATCHES "avx2")
      list(APPEND shared "${object}: ${CMAKE_MATCH_1}")
    endif()
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no AVX2 object among ${OBJECTS}")
endif()
if(shared)
  list(JOIN shared "\n" text)
  message(FATAL_ERROR "AVX2 code under names without avx2:\n${text}")
endif()
message(STATUS "${checked} AVX2 objects define code only under avx2 names")
