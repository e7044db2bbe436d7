# Puts every file under SOURCE into DESTINATION (sub-folders kept) where the
# copy is missing or differs. A link at a copy's place is replaced by the
# file, never written through; a folder there, or a link to one, fails the
# build with its path instead of taking the copy inside it.
#   cmake -DSOURCE=<folder> -DDESTINATION=<folder> -P restore_tree.cmake
file(GLOB_RECURSE files RELATIVE ${SOURCE} ${SOURCE}/*)
foreach(file IN LISTS files)
  set(copy ${DESTINATION}/${file})
  get_filename_component(folder ${copy} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(COPY_FILE ${SOURCE}/${file} ${copy} ONLY_IF_DIFFERENT RESULT result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${copy} cannot be put back as ${SOURCE}/${file} is (${result}): "
      "remove what stands there or make it writable, and build again")
  endif()
endforeach()
