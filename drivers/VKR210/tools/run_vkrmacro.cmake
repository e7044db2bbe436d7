# vkrmacro as a new user runs it: in a fresh copy of the fixtures (the
# current folder), the bring-up icf prints OK after the golden journal; a
# missing file and a wrong call fail with their messages.
#   cmake -DVKRMACRO=<program> -DBOARD=<kind> -DFIXTURES=<folder> -DGOLDEN=<file> -P run_vkrmacro.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../../../cmake/TqRunProgram.cmake")

file(GLOB fixtures "${FIXTURES}/*")
file(COPY ${fixtures} DESTINATION .)

tq_run_program(vkrmacro "${VKRMACRO}" 0 --board ${BOARD} --icf --dump bring_up.dump --journal bring_up.icf)
file(READ "${GOLDEN}" golden)
if(NOT out STREQUAL golden)
  file(WRITE bring_up.out "${out}")
  message(FATAL_ERROR "vkrmacro differs from ${GOLDEN} (output in bring_up.out):\n${out}")
endif()
file(READ bring_up.dump dump)
if(NOT dump MATCHES "#WAIT:1")
  message(FATAL_ERROR "the def dump holds no wait:\n${dump}")
endif()

# A dump that cannot be written fails the run.
tq_run_program(vkrmacro "${VKRMACRO}" 1 --board ${BOARD} --icf --dump /dev/full bring_up.icf)
if(NOT err MATCHES "could not write the dump file /dev/full" OR out MATCHES "OK")
  message(FATAL_ERROR "a dump to a full device:\n${out}${err}")
endif()

# The messages name a file by the path a user can paste.
file(REAL_PATH . here)
tq_run_program(vkrmacro "${VKRMACRO}" 1 --board ${BOARD} missing.mac)
if(NOT err STREQUAL "Couldn't find macro file: ${here}/missing.mac\n")
  message(FATAL_ERROR "a missing file:\n${out}${err}")
endif()
file(MAKE_DIRECTORY sub)
file(WRITE sub/late.mac "wait_ms(1)\nsystem.abort(\"late failure\")\n")
tq_run_program(vkrmacro "${VKRMACRO}" 1 --board ${BOARD} ./sub/late.mac)
set(late "${here}/sub/late.mac")
if(NOT err STREQUAL "Failed to run macro\nFailed to load macro file: ${late}\n${late}(2): error : late failure\n${late}(2): error : run time error !\n")
  message(FATAL_ERROR "a macro that fails at run time:\n${out}${err}")
endif()

tq_run_program(vkrmacro "${VKRMACRO}" 2 --dump-mask 1 bring_up.icf)
if(NOT err MATCHES "usage: vkrmacro")
  message(FATAL_ERROR "no usage line:\n${err}")
endif()

# A focus macro that starts a focus run of its own is refused, not recursed.
file(WRITE focus_init.mac "focus.assign_macro(\"focus_reenter.ism\", 1)\nfocus.init()\n")
tq_run_program(vkrmacro "${VKRMACRO}" 1 --board ${BOARD} focus_init.mac)
if(NOT err MATCHES "Focus control is already running.")
  message(FATAL_ERROR "a focus macro starting a focus run:\n${out}${err}")
endif()
