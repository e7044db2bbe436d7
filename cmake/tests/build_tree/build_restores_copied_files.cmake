# A build puts a driver folder's files back as their sources are, even when
# their sources have not changed since the last build: a scratch project
# copies a folder with tq_restore_tree, a program of its build tree then
# rewrites a copied ini as the client library does when it moves its
# instance on, and the next build must restore it, replacing a link there
# and refusing a folder. Runs in the current folder (a temporary one).
#   cmake -DMODULE=<TqDriverFolders.cmake> -DNINJA=<ninja> -P build_restores_copied_files.cmake
cmake_minimum_required(VERSION 3.25)
set(project ${CMAKE_CURRENT_BINARY_DIR}/project)
set(build ${CMAKE_CURRENT_BINARY_DIR}/build)
file(REMOVE_RECURSE ${project} ${build})
file(WRITE ${project}/folder/settings.ini "[TARN]\nRegisterLog=0\n")
file(WRITE ${project}/folder/input/client.ini "[VKR210]\nDeviceCount=4\nSingleDeviceInstance=0\n")
file(WRITE ${project}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)\nproject(restore NONE)\n"
  "include(${MODULE})\ntq_restore_tree(folder \${CMAKE_SOURCE_DIR}/folder \${CMAKE_BINARY_DIR}/copy)\n")

include(${CMAKE_CURRENT_LIST_DIR}/../run_or_fail.cmake)

# Every file of the copy holds what its source holds.
function(expect_copy_as_source when)
  foreach(file settings.ini input/client.ini)
    file(READ ${project}/folder/${file} source)
    set(copy "(missing)")
    if(EXISTS ${build}/copy/${file})
      file(READ ${build}/copy/${file} copy)
    endif()
    if(NOT copy STREQUAL source)
      message(FATAL_ERROR "${when}, copy/${file} holds:\n${copy}\ninstead of its source's:\n${source}")
    endif()
  endforeach()
endfunction()

run(${CMAKE_COMMAND} -S ${project} -B ${build} -G Ninja -DCMAKE_MAKE_PROGRAM=${NINJA})
run(${CMAKE_COMMAND} --build ${build})
expect_copy_as_source("after the first build")
file(WRITE ${build}/copy/input/client.ini "[VKR210]\nDeviceCount=4\nSingleDeviceInstance=1\n")
file(REMOVE ${build}/copy/settings.ini)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/elsewhere.ini "a user's own file\n")
file(CREATE_LINK ${CMAKE_CURRENT_BINARY_DIR}/elsewhere.ini ${build}/copy/settings.ini SYMBOLIC)
run(${CMAKE_COMMAND} --build ${build})
expect_copy_as_source("after a program changed the copy and the project was built again")
file(READ ${CMAKE_CURRENT_BINARY_DIR}/elsewhere.ini elsewhere)
if(NOT elsewhere STREQUAL "a user's own file\n" OR IS_SYMLINK ${build}/copy/settings.ini)
  message(FATAL_ERROR "the build wrote through a link at a copy's place instead of replacing it")
endif()

# A folder at a copy's place, or a link to one, fails the build with its
# path: the copy is not put inside it, and the build does not pass as if it
# had restored the file.
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/outside)
foreach(kind folder link)
  file(REMOVE_RECURSE ${build}/copy/input/client.ini)
  if(kind STREQUAL "folder")
    file(MAKE_DIRECTORY ${build}/copy/input/client.ini)
  else()
    file(CREATE_LINK ${CMAKE_CURRENT_BINARY_DIR}/outside ${build}/copy/input/client.ini SYMBOLIC)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  file(GLOB inside ${build}/copy/input/client.ini/* ${CMAKE_CURRENT_BINARY_DIR}/outside/*)
  if(result EQUAL 0 OR inside OR NOT out MATCHES "copy/input/client.ini cannot be put back")
    message(FATAL_ERROR "a ${kind} at copy/input/client.ini: build status ${result}, put inside: ${inside}\n${out}")
  endif()
endforeach()
file(REMOVE ${build}/copy/input/client.ini)
run(${CMAKE_COMMAND} --build ${build})
expect_copy_as_source("after the folder was removed")
message(STATUS "A build restored the copied files")
