# The real OpenNI2 from Debian, privately copied into build/lib: it loads its
# drivers from OpenNI2/Drivers beside the copy the process loaded, so tests
# load our plug-ins hermetically and without root.
find_path(OPENNI2_INCLUDE_DIR OniCAPI.h PATH_SUFFIXES openni2 REQUIRED)
find_file(OPENNI2_SYSTEM_LIBRARY libOpenNI2.so.0 PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} /usr/lib REQUIRED)

set(TQ_ONI_DRIVER_DIR ${TQ_LIB_DIR}/OpenNI2/Drivers)
file(MAKE_DIRECTORY ${TQ_ONI_DRIVER_DIR})
file(COPY ${OPENNI2_SYSTEM_LIBRARY} DESTINATION ${TQ_LIB_DIR} FOLLOW_SYMLINK_CHAIN)

add_library(OpenNI2::OpenNI2 SHARED IMPORTED GLOBAL)
set_target_properties(OpenNI2::OpenNI2 PROPERTIES
  IMPORTED_LOCATION ${TQ_LIB_DIR}/libOpenNI2.so.0
  IMPORTED_SONAME libOpenNI2.so.0
  INTERFACE_INCLUDE_DIRECTORIES ${OPENNI2_INCLUDE_DIR})

# Only the driver interface headers, for the plug-ins (they never link
# libOpenNI2: OpenNI2 calls them).
add_library(OpenNI2::DriverAPI INTERFACE IMPORTED GLOBAL)
set_target_properties(OpenNI2::DriverAPI PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${OPENNI2_INCLUDE_DIR})

# Installed programs and libtq720 load this copy through their run paths, and
# with it the drivers of lib/tq720/OpenNI2/Drivers, as the build tree's
# programs do; private, so that it never stands in for the system's.
install(FILES ${TQ_LIB_DIR}/libOpenNI2.so.0 DESTINATION ${TQ_INSTALL_PRIVATE_LIBDIR})

# An OpenNI2 driver plug-in lib<name>.so.0 in build/lib/OpenNI2/Drivers,
# exporting only the driver entry points and its file version, if it has
# one. Installed into lib/tq720/OpenNI2/Drivers, it finds our libraries two
# folders up.
#   tq_add_oni_driver(<name> SOURCES ... [LIBRARIES ...] [TEST_ONLY])
function(tq_add_oni_driver name)
  cmake_parse_arguments(D "TEST_ONLY" "" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${name} MODULE ${D_SOURCES})
  target_link_libraries(${name} PRIVATE oniutil ${D_LIBRARIES})
  set_target_properties(${name} PROPERTIES
    PREFIX lib SUFFIX .so.0
    LIBRARY_OUTPUT_DIRECTORY ${TQ_ONI_DRIVER_DIR}
    INSTALL_RPATH "$ORIGIN/../..")
  tq_set_version_script(${name} ${PROJECT_SOURCE_DIR}/platform/oniutil/oni_driver.map)
  if(NOT D_TEST_ONLY)
    install(TARGETS ${name} LIBRARY DESTINATION ${TQ_INSTALL_DRIVER_DIR})
  endif()
endfunction()
