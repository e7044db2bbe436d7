# Runs the README's frame loop, built against the installed package, on a
# simulated tq720a: ten frames, each with the default wall's depth (1000 mm,
# within 2 mm) at the centre. Included by consumer_programs.cmake; the
# OpenNI2 preload is the one list_simulated_modules.cmake explains. The
# clock runs at its real pace, as for stream_module: a scaled clock would
# scale the camera's part watchdog too.
run(${CMAKE_COMMAND} -E env TQ_SIM=tq720a LD_PRELOAD=${ONI_LIBRARY}
    ${WORK_DIR}/consumer/frame_loop)
message(STATUS "${last_output}")
string(REGEX MATCHALL "frame [0-9]+: -?[0-9]+ mm\n" frame_lines "${last_output}")
list(LENGTH frame_lines frames)
if(NOT frames EQUAL 10)
  message(FATAL_ERROR "frame_loop printed ${frames} frame lines, expected 10")
endif()
foreach(line IN LISTS frame_lines)
  if(NOT line MATCHES ": (998|999|1000|1001|1002) mm\n$")
    message(FATAL_ERROR "frame_loop saw no wall at 1000 mm: ${line}")
  endif()
endforeach()
