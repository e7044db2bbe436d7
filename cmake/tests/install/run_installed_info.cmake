# Runs the installed tq720_info from the prefix's bin/ in a working folder of
# its own, without LD_LIBRARY_PATH: its install rpath ($ORIGIN/../lib/tq720)
# finds the installed libtq_clock.so, and the OpenNI2 preload is the one
# list_simulated_modules.cmake explains. Included by consumer_programs.cmake.
set(info_folder ${WORK_DIR}/info_run)
file(MAKE_DIRECTORY ${info_folder})
execute_process(COMMAND ${CMAKE_COMMAND} -E env TQ_SIM=tq720a TQ_CLOCK_SCALE=0.01 LD_PRELOAD=${ONI_LIBRARY}
                        ${prefix}/bin/tq720_info
                WORKING_DIRECTORY ${info_folder} RESULT_VARIABLE info_result OUTPUT_VARIABLE info_output
                ERROR_VARIABLE info_errors)
if(NOT info_result EQUAL 0)
  message(FATAL_ERROR "installed tq720_info: exit ${info_result}\n${info_errors}")
endif()
foreach(line "\tserial number: \"TQ720A-0001\"" "\tVersion: 2.3" "binary calibration data written to 'calibration.bin'")
  string(FIND "${info_output}" "${line}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "installed tq720_info did not print \"${line}\"\n${info_output}")
  endif()
endforeach()
foreach(file production.bin calibration.bin)
  if(NOT EXISTS ${info_folder}/${file})
    message(FATAL_ERROR "installed tq720_info wrote no ${file}")
  endif()
endforeach()
