# Runs the installed tq720_sample on a simulated tq720a module: it finds the
# installed libtq720.so through its rpath ($ORIGIN/../lib) and streams the
# default wall. Included by consumer_programs.cmake; the OpenNI2 preload is
# the one list_simulated_modules.cmake explains.
run(${CMAKE_COMMAND} -E env TQ_SIM=tq720a TQ_CLOCK_SCALE=0.5 LD_PRELOAD=${ONI_LIBRARY} ${prefix}/bin/tq720_sample)
string(REGEX MATCHALL "Received frame [0-9]+ " frames "${last_output}")
list(LENGTH frames frame_count)
if(NOT frame_count EQUAL 25 OR NOT last_output MATCHES "Average distance of valid depth: 100[01]"
   OR NOT last_output MATCHES "Total missed frames: ")
  message(FATAL_ERROR "the installed tq720_sample did not stream 25 frames of the wall:\n${last_output}")
endif()
