# The install keeps its private libraries private and every run path
# relative. Included by consumer_programs.cmake after the install:
# - lib/ itself holds no shared library but the camera library libtq720;
#   the others, the OpenNI2 copy among them, are in lib/tq720/;
# - every installed program and library has a RUNPATH whose entries all start
#   at $ORIGIN (no old-style RPATH, no absolute folder, the build tree's least
#   of all), or none where it needs nothing of ours.

file(GLOB public_files RELATIVE ${prefix}/lib ${prefix}/lib/*.so*)
foreach(name IN LISTS public_files)
  if(NOT name MATCHES "^libtq720\\.so(\\.[0-9]+)*$")
    message(FATAL_ERROR "lib/ holds ${name}: only libtq720 belongs there, the rest in lib/tq720/")
  endif()
endforeach()
foreach(name libtq720.so libtq720.so.1)
  if(NOT EXISTS ${prefix}/lib/${name})
    message(FATAL_ERROR "install has no lib/${name}")
  endif()
endforeach()
foreach(name libtq_clock.so libphasekit.so libSextant.so libKestrel.so libtq_usb.so libtq_win32_handles.so
             libtq_win32_saves.so libtq_driverhost.so libdevpipe_api.so libdevpipe_driver.so libOpenNI2.so.0)
  if(NOT EXISTS ${prefix}/lib/tq720/${name})
    message(FATAL_ERROR "install has no lib/tq720/${name}")
  endif()
endforeach()

file(GLOB programs ${prefix}/bin/*)
file(GLOB_RECURSE libraries ${prefix}/lib/*.so*)
foreach(file IN LISTS programs libraries)
  run(readelf -d ${file})
  if(last_output MATCHES "\\(RPATH\\)")
    message(FATAL_ERROR "${file} has an RPATH, not a RUNPATH:\n${last_output}")
  endif()
  if(last_output MATCHES "\\(RUNPATH\\)[^\n]*\\[([^\n]*)\\]")
    string(REPLACE ":" ";" entries "${CMAKE_MATCH_1}")
    foreach(entry IN LISTS entries)
      if(NOT entry MATCHES "^\\$ORIGIN(/|$)")
        message(FATAL_ERROR "${file} has the run path entry '${entry}', not relative to $ORIGIN")
      endif()
    endforeach()
  endif()
endforeach()
