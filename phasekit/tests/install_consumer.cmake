# Installs the build tree into a scratch prefix, then configures, builds and
# runs the consumer project against it. The library is a private one of the
# camera library, in lib/tq720/; the package still names it tq720::phasekit.
#   cmake -DBUILD_DIR=... -DWORK=... -DCONSUMER=... -DGENERATOR=... -DC_COMPILER=... -P install_consumer.cmake

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK}/prefix)
foreach(file lib/tq720/libphasekit.so include/phasekit.h)
  if(NOT EXISTS ${WORK}/prefix/${file})
    message(FATAL_ERROR "install did not put ${file} in place")
  endif()
endforeach()
run("consumer configure" ${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK}/consumer -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${WORK}/prefix)
run("consumer build" ${CMAKE_COMMAND} --build ${WORK}/consumer)
run("consumer run" ${WORK}/consumer/consumer)
file(REMOVE_RECURSE ${WORK})
