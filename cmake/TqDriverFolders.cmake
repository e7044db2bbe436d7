# The folders a capture driver reads beside its plug-in, laid out alike in
# build/lib and in the install's lib/tq720: the board's icf folder
# icfs/<board>/ (the driver folder's ../../icfs) and the driver folder's own
# files.

# Copies every file under <source folder> (sub-folders kept) into
# build/lib/icfs/<board>/: our icf files, which serve the simulated boards.
# The install gets the board folder empty, with the named sub-folders, where
# a user puts the board's own files. Target icfs_<board> makes the copies.
#   tq_add_icf_folder(<board> <source folder> [SUBFOLDERS <name>...])
function(tq_add_icf_folder board source)
  cmake_parse_arguments(I "" "" "SUBFOLDERS" ${ARGN})
  set(folder ${TQ_LIB_DIR}/icfs/${board})
  tq_copy_tree(icfs_${board} ${source} ${folder})
  set(install_folder ${TQ_INSTALL_PRIVATE_LIBDIR}/icfs/${board})
  install(DIRECTORY DESTINATION ${install_folder})
  foreach(sub IN LISTS I_SUBFOLDERS)
    file(MAKE_DIRECTORY ${folder}/${sub})
    install(DIRECTORY DESTINATION ${install_folder}/${sub})
  endforeach()
endfunction()

# The driver folder of a VKR capture driver (build/lib/OpenNI2/Drivers and
# lib/tq720/OpenNI2/Drivers of the install) and the board's icf folder:
# - the files under <folder source>: the driver's settings ini (<board>.ini)
#   and input/ with the client library's ini, which the library reads beside
#   the path it was loaded by; every build puts them back as their sources
#   are;
# - input/lib<client>.so, a relative link to the client library three
#   folders up (build/lib, the install's lib/tq720), so that a process holds
#   one instance of the client library whichever path loaded it;
# - the icf folder of tq_add_icf_folder(<board> <icf source> SUBFOLDERS Common).
# Building <driver target> (made before, with tq_add_oni_driver) builds all
# of it and the client library.
#   tq_add_vkr_driver_folder(<driver target> <board> <client library target> <folder source> <icf source>)
function(tq_add_vkr_driver_folder driver board client folder_source icf_source)
  tq_restore_tree(${driver}_folder ${folder_source} ${TQ_ONI_DRIVER_DIR})
  install(DIRECTORY ${folder_source}/ DESTINATION ${TQ_INSTALL_DRIVER_DIR})
  # For the check that a test run leaves the copy as built.
  get_filename_component(folder_source ${folder_source} ABSOLUTE)
  set_property(GLOBAL APPEND PROPERTY TQ_DRIVER_FOLDER_SOURCES ${folder_source})

  # Named after the target: the client library may be defined later.
  set(client_file ${CMAKE_SHARED_LIBRARY_PREFIX}${client}${CMAKE_SHARED_LIBRARY_SUFFIX})
  set(link ${TQ_ONI_DRIVER_DIR}/input/${client_file})
  add_custom_command(OUTPUT ${link}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TQ_ONI_DRIVER_DIR}/input
    COMMAND ${CMAKE_COMMAND} -E create_symlink ../../../${client_file} ${link}
    DEPENDS ${client} VERBATIM)
  add_custom_target(${driver}_client_link DEPENDS ${link})
  # Installed as the link it is.
  install(FILES ${link} DESTINATION ${TQ_INSTALL_DRIVER_DIR}/input)

  tq_add_icf_folder(${board} ${icf_source} SUBFOLDERS Common)
  add_dependencies(${driver} ${driver}_folder ${driver}_client_link icfs_${board})
endfunction()

# Target <name> copies every file under <source> into <destination>, keeping
# sub-folders; a file is copied again when its source changes.
function(tq_copy_tree name source destination)
  get_filename_component(source ${source} ABSOLUTE)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${source} ${source}/*)
  set(copies "")
  foreach(file IN LISTS files)
    add_custom_command(OUTPUT ${destination}/${file}
      COMMAND ${CMAKE_COMMAND} -E copy ${source}/${file} ${destination}/${file}
      DEPENDS ${source}/${file} VERBATIM)
    list(APPEND copies ${destination}/${file})
  endforeach()
  add_custom_target(${name} ALL DEPENDS ${copies})
endfunction()

# Target <name>, run by every build, copies each file under <source> into
# <destination> (sub-folders kept) whenever the two differ: a program run
# from the build tree may rewrite such a file (the client library writes its
# next instance number into its ini), and the next build puts it back. The
# copy is skipped for an unchanged file, so a build with nothing to do stays
# quick (restore_tree.cmake).
#   tq_restore_tree(<name> <source> <destination>)
function(tq_restore_tree name source destination)
  get_filename_component(source ${source} ABSOLUTE)
  add_custom_target(${name} ALL
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DDESTINATION=${destination}
      -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/restore_tree.cmake
    VERBATIM)
endfunction()
