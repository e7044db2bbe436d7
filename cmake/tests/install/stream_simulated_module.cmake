# Runs the consumer's stream_module on a simulated tq720a module: it streams,
# reads the default wall's depth, meets a refused move and frame rate and an
# unplug, and exits 0 only when each answers as documented. Included by
# consumer_programs.cmake; the OpenNI2 preload is the one
# list_simulated_modules.cmake explains, and UNPLUG_LIBRARY the build tree's
# test-only entry that takes a simulated module off the rack (never
# installed, like the plug-in). The clock runs at its real pace (about 6 s):
# a scaled clock scales the camera's 10 s part watchdog too, and a loaded
# machine that builds the 4.9 MB frames slower than the scaled watchdog
# allows gets the camera's rightful "hardware is unresponsive".
run(${CMAKE_COMMAND} -E env TQ_SIM=tq720a LD_PRELOAD=${ONI_LIBRARY}
    ${WORK_DIR}/consumer/stream_module ${UNPLUG_LIBRARY})
message(STATUS "${last_output}")
foreach(answer "move to 0x1000: -1 can not move to this mode. Because picture size is different"
               "frame rate 1000: -6 failed to set frame rate" "frame after the unplug: -1 device is disconnected")
  string(FIND "${last_output}" "${answer}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "stream_module did not print \"${answer}\"")
  endif()
endforeach()
