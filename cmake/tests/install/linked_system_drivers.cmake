# The installed drivers work through symbolic links in the system's OpenNI2
# driver folder, beside the system's own drivers, as README.md's "OpenNI2
# applications" has a user make them, with its own command run by /bin/sh
# (dash on Debian, which has no brace expansion). The test may not write the
# system's folder, so it makes a private copy of it: system/lib/ holds a copy
# of Debian's libOpenNI2.so.0 (SYSTEM_ONI_LIBRARY) and
# system/lib/OpenNI2/Drivers/ a link to each of the system's drivers and,
# made by the README's command, to the four installed ones, and nothing
# else. LIST_ONI_DEVICES, an OpenNI2 application that knows nothing
# of the project, started with that copy on LD_LIBRARY_PATH, must then
# - load each installed driver, from its place in the install, and each of
#   the system's drivers (the dynamic loader's own log says so);
# - list one simulated board from each of the four drivers and open it: the
#   drivers found their libraries and, the VKR ones, their client library
#   in input/.
# The install has no simulated boards: for this run only, the build tree's
# (SIM_BOARDS_LIBRARY) is linked beside the installed libtq_usb.so, which
# loads it from there. Included by consumer_programs.cmake before the
# install moves.
set(system_lib ${WORK_DIR}/system/lib)
set(linked_drivers ${system_lib}/OpenNI2/Drivers)
file(MAKE_DIRECTORY ${linked_drivers})
file(COPY ${SYSTEM_ONI_LIBRARY} DESTINATION ${system_lib} FOLLOW_SYMLINK_CHAIN)
get_filename_component(system_drivers ${SYSTEM_ONI_LIBRARY} DIRECTORY)
file(GLOB system_drivers ${system_drivers}/OpenNI2/Drivers/lib*.so.0)
set(installed_drivers "")
foreach(driver VKR210 VKR610 KITE LYNX)
  list(APPEND installed_drivers ${prefix}/lib/tq720/OpenNI2/Drivers/lib${driver}.so.0)
endforeach()
foreach(driver IN LISTS system_drivers)
  get_filename_component(name ${driver} NAME)
  file(CREATE_LINK ${driver} ${linked_drivers}/${name} SYMBOLIC)
endforeach()
# The README's command, without sudo, for this prefix and folder.
file(STRINGS ${SOURCE_DIR}/../../../README.md link_command REGEX "^ *sudo ln -s ")
list(LENGTH link_command count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "README.md has ${count} lines 'sudo ln -s', not the one that links the drivers")
endif()
string(REGEX REPLACE "^ *sudo " "" link_command "${link_command}")
string(REPLACE "/opt/tq720/" "'${prefix}'/" link_command "${link_command}")
string(REPLACE "/usr/lib/x86_64-linux-gnu/OpenNI2/Drivers/" "'${linked_drivers}'/" link_command "${link_command}")
execute_process(COMMAND /bin/sh -c "${link_command}" RESULT_VARIABLE link_result ERROR_VARIABLE link_error)
file(GLOB linked RELATIVE ${linked_drivers} ${linked_drivers}/*)
list(SORT linked)
set(expected "")
foreach(driver IN LISTS system_drivers installed_drivers)
  get_filename_component(name ${driver} NAME)
  list(APPEND expected ${name})
endforeach()
list(SORT expected)
if(NOT link_result EQUAL 0 OR NOT linked STREQUAL expected)
  message(FATAL_ERROR "README.md's link command, run by /bin/sh as\n  ${link_command}\n"
    "ended with ${link_result} (${link_error}) and left ${linked}, not ${expected}")
endif()

set(sim_boards_link ${prefix}/lib/tq720/libtqsim_boards.so)
file(CREATE_LINK ${SIM_BOARDS_LIBRARY} ${sim_boards_link} SYMBOLIC)
set(run_folder ${WORK_DIR}/linked_run)
file(MAKE_DIRECTORY ${run_folder})
execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${system_lib} LD_DEBUG=libs
                        TQ_SIM=vkr210,vkr610:tq720a,kite,lynx301 TQ_CLOCK_SCALE=0.01 ${LIST_ONI_DEVICES}
                WORKING_DIRECTORY ${run_folder} RESULT_VARIABLE list_result OUTPUT_VARIABLE devices
                ERROR_VARIABLE loader_log)
file(REMOVE ${sim_boards_link})
if(NOT list_result EQUAL 0)
  message(FATAL_ERROR "through the linked drivers, list_oni_devices: exit ${list_result}\n${devices}\n${loader_log}")
endif()
message(STATUS "${devices}")

# OpenNI2 opens each linked driver by the path the link resolves to.
set(initialised ${system_lib}/libOpenNI2.so.0)
foreach(driver IN LISTS system_drivers installed_drivers)
  file(REAL_PATH ${driver} driver)
  list(APPEND initialised ${driver})
endforeach()
foreach(library IN LISTS initialised)
  string(FIND "${loader_log}" "calling init: ${library}\n" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "through the linked drivers, ${library} was not loaded:\n${loader_log}")
  endif()
endforeach()

foreach(board VKR210 VKR610 KITE2 LYNX301)
  if(NOT devices MATCHES "\\| ${board} \\| [^|\n]+ \\| opened\n")
    message(FATAL_ERROR "through the linked drivers, no ${board} was listed and opened:\n${devices}")
  endif()
endforeach()
