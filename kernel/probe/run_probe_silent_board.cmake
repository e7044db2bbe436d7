# devpipe_driver_probe --stream against a board that sends nothing until its
# module is started: it names what did not come and fails, instead of
# waiting without end.
#   cmake -DPROBE=<program> -P run_probe_silent_board.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/TqRunProgram.cmake")

tq_run_program(devpipe_driver_probe "${PROBE}" 1 --stream 3)
if(NOT err MATCHES "probing a first frame failed: no frame came from .* within 5 s")
  message(FATAL_ERROR "no time-out message:\n${out}${err}")
endif()
