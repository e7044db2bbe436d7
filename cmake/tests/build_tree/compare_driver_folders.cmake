# Every file of each driver folder source (SOURCES, comma-separated) must
# have the same contents in the build's driver folder COPY.
string(REPLACE "," ";" sources "${SOURCES}")
set(changed "")
foreach(source IN LISTS sources)
  file(GLOB_RECURSE files RELATIVE ${source} ${source}/*)
  foreach(file IN LISTS files)
    file(READ ${source}/${file} built)
    if(EXISTS ${COPY}/${file})
      file(READ ${COPY}/${file} now)
    else()
      set(now "(missing)")
    endif()
    if(NOT now STREQUAL built)
      string(APPEND changed "\n${COPY}/${file} differs from ${source}/${file}:\n${now}")
    endif()
  endforeach()
endforeach()
if(changed)
  # The file may have been changed by a program run from the build tree as
  # well as by a test: a second VKR program writes its instance number into
  # the client library's ini.
  message(FATAL_ERROR "The build's driver folder no longer holds what its sources hold: a test of this run or "
    "a program run from the build tree changed it, and a build (cmake --build) puts it back:${changed}")
endif()
message(STATUS "The driver folders are as built")
