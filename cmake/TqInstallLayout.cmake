# Where `cmake --install` puts the libraries and programs, and the run paths
# that find them from there, all relative to the installed file ($ORIGIN),
# so that the installed tree runs from wherever the prefix is or moves to.
#
# lib/ holds only what an application links itself: the camera library
# libtq720 with its C interface. Everything else is private, in lib/tq720/:
# the libraries behind it, the drivers' helpers, the plug-ins and the
# project's OpenNI2 copy, so that a prefix such as /usr/local shadows neither
# the system's libOpenNI2.so.0 nor any other library for the programs of the
# machine. OpenNI2 loads its drivers from OpenNI2/Drivers beside the copy the
# process loaded, so they live in lib/tq720/OpenNI2/Drivers/.
set(TQ_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/tq720)
set(TQ_INSTALL_DRIVER_DIR ${TQ_INSTALL_PRIVATE_LIBDIR}/OpenNI2/Drivers)

# $ORIGIN/<path from folder <from> to folder <to>>, both under the prefix.
function(tq_origin_path variable from to)
  file(RELATIVE_PATH path /${from} /${to})
  if(path STREQUAL "")
    set(${variable} "$ORIGIN" PARENT_SCOPE)
  else()
    set(${variable} "$ORIGIN/${path}" PARENT_SCOPE)
  endif()
endfunction()

# A private library finds its siblings; the rest set their own run path.
set(CMAKE_INSTALL_RPATH "$ORIGIN")
tq_origin_path(TQ_INSTALL_RPATH_PUBLIC_LIBRARY ${CMAKE_INSTALL_LIBDIR} ${TQ_INSTALL_PRIVATE_LIBDIR})
tq_origin_path(tq_bin_to_lib ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR})
tq_origin_path(tq_bin_to_private ${CMAKE_INSTALL_BINDIR} ${TQ_INSTALL_PRIVATE_LIBDIR})
set(TQ_INSTALL_RPATH_PROGRAM "${tq_bin_to_lib};${tq_bin_to_private}")

# Installs a program into bin/; it finds the public and the private libraries.
#   tq_install_program(<target>)
function(tq_install_program target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${TQ_INSTALL_RPATH_PROGRAM}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# Installs a private shared library into lib/tq720/, in the package's export
# set (so that a CMake project may still name it as tq720::<target>).
#   tq_install_private_library(<target>)
function(tq_install_private_library target)
  install(TARGETS ${target} EXPORT tq720Targets
    LIBRARY DESTINATION ${TQ_INSTALL_PRIVATE_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endfunction()
