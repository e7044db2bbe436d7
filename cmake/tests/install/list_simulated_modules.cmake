# Runs the consumer's list_modules, as built with find_package and as built
# with pkg-config alone, over three simulated modules and checks each lists
# exactly their serial numbers (data/eeprom's default images tq720a_single,
# tq280_good and tq590a_good). Included by consumer_programs.cmake;
# ONI_LIBRARY is the build tree's private OpenNI2 copy.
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
function(expect_simulated_modules_listed program)
  set(expected_serials TQ280-0007 TQ590A-0008 TQ720A-0001)
  run(${CMAKE_COMMAND} -E env TQ_SIM=tq720a,tq280,tq590a TQ_CLOCK_SCALE=0.01 LD_PRELOAD=${ONI_LIBRARY} ${program})
  message(STATUS "${last_output}")

  # The library prints lines of its own; the program's start with "vid ".
  string(REPLACE "\n" ";" lines "${last_output}")
  set(serials "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^vid ")
      if(NOT line MATCHES "^vid 0x7e2b pid 0x0c57 serial ([^ ]+) prv [0-9]+ path [^ ]+$")
        message(FATAL_ERROR "${program} printed an unexpected module line: ${line}")
      endif()
      list(APPEND serials ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(SORT serials)
  if(NOT serials STREQUAL expected_serials)
    message(FATAL_ERROR "${program} listed [${serials}], expected [${expected_serials}]")
  endif()
endfunction()

expect_simulated_modules_listed(${WORK_DIR}/consumer/list_modules)

# The same C program built as a Makefile user builds it: with the flags of
# the installed tq720.pc alone, and the run path of its libdir.
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(pkg-config --modversion tq720)
if(NOT last_output MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\n$")
  message(FATAL_ERROR "tq720.pc gives no version: ${last_output}")
endif()
# The package's version is the C interface's (tq720_get_version, 1.5.2).
run(pkg-config --atleast-version=1.5 tq720)
run(pkg-config --cflags --libs tq720)
separate_arguments(package_flags UNIX_COMMAND "${last_output}")
run(pkg-config --variable=libdir tq720)
string(STRIP "${last_output}" package_libdir)
set(pkg_config_program ${WORK_DIR}/pkg_config/list_modules)
file(MAKE_DIRECTORY ${WORK_DIR}/pkg_config)
run(cc -std=c11 -Wall -Wextra -Werror -pedantic ${SOURCE_DIR}/consumer/list_modules.c -o ${pkg_config_program}
    ${package_flags} -Wl,-rpath,${package_libdir})
expect_simulated_modules_listed(${pkg_config_program})
