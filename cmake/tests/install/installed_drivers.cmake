# The installed driver folders work from the prefix alone. Included by
# consumer_programs.cmake after the install; ONI_LIBRARY is the build tree's
# OpenNI2 copy.
# - lib/tq720/libOpenNI2.so.0 is that copy, so installed programs load the
#   drivers of lib/tq720/OpenNI2/Drivers;
# - every plug-in there has the run path $ORIGIN/../.. and finds each library
#   it needs;
# - each client-library link of a driver folder's input/ is relative, names
#   the library of lib/tq720/ and finds its libraries from the link's folder;
# - the icf folders hold folders only: our icf files stay in the build tree;
# - nothing was written outside the prefix.

function(expect_resolved file)
  run(ldd ${file})
  if(last_output MATCHES "not found")
    message(FATAL_ERROR "${file} does not find its libraries:\n${last_output}")
  endif()
endfunction()

set(private_libs ${prefix}/lib/tq720)
set(oni ${private_libs}/libOpenNI2.so.0)
if(IS_SYMLINK ${oni} OR NOT EXISTS ${oni})
  message(FATAL_ERROR "install has no copy of libOpenNI2.so.0 in lib/tq720/")
endif()
file(SHA256 ${oni} installed_hash)
file(SHA256 ${ONI_LIBRARY} build_hash)
if(NOT installed_hash STREQUAL build_hash)
  message(FATAL_ERROR "lib/tq720/libOpenNI2.so.0 is not the build tree's copy")
endif()

set(drivers ${private_libs}/OpenNI2/Drivers)
file(GLOB plugins ${drivers}/lib*.so.0)
foreach(plugin IN LISTS plugins)
  run(readelf -d ${plugin})
  if(NOT last_output MATCHES "\\(RUNPATH\\)[^\n]*\\[\\$ORIGIN/\\.\\./\\.\\.\\]")
    message(FATAL_ERROR "${plugin} lacks the run path $ORIGIN/../..:\n${last_output}")
  endif()
  expect_resolved(${plugin})
endforeach()

file(GLOB links ${drivers}/input/*.so)
foreach(link IN LISTS links)
  get_filename_component(name ${link} NAME)
  file(READ_SYMLINK ${link} target)
  if(NOT target STREQUAL "../../../${name}" OR NOT EXISTS ${private_libs}/${name})
    message(FATAL_ERROR "${link} is no relative link to lib/tq720/${name} (${target})")
  endif()
  expect_resolved(${link})
endforeach()

file(GLOB_RECURSE icf_files ${private_libs}/icfs/*)
if(icf_files)
  message(FATAL_ERROR "the install's icf folders hold files: ${icf_files}")
endif()

file(STRINGS ${BUILD_DIR}/install_manifest.txt installed)
foreach(file IN LISTS installed)
  string(FIND "${file}" "${prefix}/" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "install wrote outside its prefix: ${file}")
  endif()
endforeach()
