# Installs the build tree to a scratch prefix, then configures, builds and
# runs a consumer project against the installed package. A CHECK script, when
# given, then runs with the same variables and run().
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... [-DCHECK=...] -P run_install_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(expected include lib/cmake/tq720/tq720Config.cmake lib/pkgconfig/tq720.pc lib/tq720/OpenNI2/Drivers)
  if(NOT EXISTS ${prefix}/${expected})
    message(FATAL_ERROR "install is missing ${expected}")
  endif()
endforeach()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${WORK_DIR}/consumer -G Ninja -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/consumer)
message(STATUS "${last_output}")
if(DEFINED CHECK)
  include(${CHECK})
endif()
file(REMOVE_RECURSE ${WORK_DIR})
