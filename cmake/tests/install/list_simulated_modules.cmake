# Runs the consumer's list_modules over three simulated modules and checks it
# lists exactly their serial numbers (data/eeprom's default images
# tq720a_single, tq280_good and tq590a_good). Included by
# consumer_programs.cmake; ONI_LIBRARY is the build tree's private OpenNI2 copy.
#
# list_modules links only the installed prefix, but the simulated-module
# plug-in is test-only and never installed, and the prefix has no OpenNI2.
# Debian's libOpenNI2 reads only /etc/openni2/OpenNI.ini and, as that leaves
# the repository unset, loads every driver of OpenNI2/Drivers beside the
# libOpenNI2.so.0 the process loaded (found by experiment with strace). So the
# build tree's copy is preloaded: libtq720's need for libOpenNI2.so.0 is met by
# it and OpenNI2 loads build/lib/OpenNI2/Drivers, where the plug-in finds
# libtqsim_module.so two folders up through its rpath. LD_LIBRARY_PATH=build/lib
# would do the same but also put the build tree's libtq720.so.1 and
# libtq_clock.so before the installed ones, so the installed library would not
# be the one under test.
set(expected_serials TQ280-0007 TQ590A-0008 TQ720A-0001)

run(${CMAKE_COMMAND} -E env TQ_SIM=tq720a,tq280,tq590a TQ_CLOCK_SCALE=0.01 LD_PRELOAD=${ONI_LIBRARY}
    ${WORK_DIR}/consumer/list_modules)
message(STATUS "${last_output}")

# The library prints lines of its own; the program's start with "vid ".
string(REPLACE "\n" ";" lines "${last_output}")
set(serials "")
foreach(line IN LISTS lines)
  if(line MATCHES "^vid ")
    if(NOT line MATCHES "^vid 0x7e2b pid 0x0c57 serial ([^ ]+) prv [0-9]+ path [^ ]+$")
      message(FATAL_ERROR "list_modules printed an unexpected module line: ${line}")
    endif()
    list(APPEND serials ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT serials)
if(NOT serials STREQUAL expected_serials)
  message(FATAL_ERROR "list_modules listed [${serials}], expected [${expected_serials}]")
endif()
