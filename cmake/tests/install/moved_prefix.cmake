# The installed tree runs wherever it lies. Included last by
# consumer_programs.cmake: the prefix moves to another folder (nothing then
# remains at the old place to be found by chance), and there
# - every installed program and library finds all its libraries, those of
#   the project in the moved prefix (none in the build tree);
# - each installed tool, started with an empty environment, answers
#   --version and --help;
# - tq720_info, so started in a scratch folder, loads every driver of the
#   moved lib/tq720/OpenNI2/Drivers/ (the dynamic loader's own log says so)
#   and exits 0 with no module attached.
set(moved ${WORK_DIR}/moved/elsewhere/tq720)
file(MAKE_DIRECTORY ${WORK_DIR}/moved/elsewhere)
file(RENAME ${prefix} ${moved})

file(GLOB programs ${moved}/bin/*)
file(GLOB_RECURSE libraries ${moved}/lib/*.so*)
file(GLOB ours RELATIVE ${moved}/lib/tq720 ${moved}/lib/tq720/*.so*)
list(APPEND ours libtq720.so.1)
foreach(file IN LISTS programs libraries)
  run(ldd ${file})
  string(REPLACE "\n" ";" lines "${last_output}")
  foreach(line IN LISTS lines)
    set(found_elsewhere FALSE)
    if(line MATCHES "^[ \t]*([^ ]+) => ([^ ]+)")
      set(where ${CMAKE_MATCH_2})
      list(FIND ours ${CMAKE_MATCH_1} at)
      string(FIND "${where}" "${moved}/" in_moved)
      if(NOT at EQUAL -1 AND NOT in_moved EQUAL 0)
        set(found_elsewhere TRUE)
      endif()
    endif()
    if(found_elsewhere OR line MATCHES "not found")
      message(FATAL_ERROR "moved, ${file} does not find its libraries in the moved prefix:\n${last_output}")
    endif()
  endforeach()
endforeach()

foreach(tool tq720_info tq720_sample vkrmacro lynx_bringup)
  run(env -i ${moved}/bin/${tool} --version)
  if(NOT last_output MATCHES "^${tool} [0-9]+\\.[0-9]+\\.[0-9]+\n$")
    message(FATAL_ERROR "the moved ${tool} --version printed: ${last_output}")
  endif()
  run(env -i ${moved}/bin/${tool} --help)
  if(NOT last_output MATCHES "^usage: ${tool}")
    message(FATAL_ERROR "the moved ${tool} --help printed: ${last_output}")
  endif()
endforeach()

set(info_folder ${WORK_DIR}/moved/info_run)
file(MAKE_DIRECTORY ${info_folder})
execute_process(COMMAND env -i LD_DEBUG=files ${moved}/bin/tq720_info
                WORKING_DIRECTORY ${info_folder} RESULT_VARIABLE info_result OUTPUT_VARIABLE info_output
                ERROR_VARIABLE loader_log)
if(NOT info_result EQUAL 0)
  message(FATAL_ERROR "the moved tq720_info: exit ${info_result}\n${info_output}")
endif()
file(GLOB drivers ${moved}/lib/tq720/OpenNI2/Drivers/lib*.so.0)
list(LENGTH drivers driver_count)
if(driver_count LESS 4)
  message(FATAL_ERROR "the moved prefix has ${driver_count} drivers: ${drivers}")
endif()
foreach(driver IN LISTS drivers)
  string(FIND "${loader_log}" "opening file=${driver} " found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the moved tq720_info did not load ${driver}:\n${loader_log}")
  endif()
endforeach()
