# `cmake --install` puts headers, libraries, programs and drivers under the
# prefix, with a package config so that `find_package(tq720)` gives
# `tq720::tq720`, and beside it a pkg-config file, tq720.pc. Folders add
# their targets to the export set tq720Targets.
include(CMakePackageConfigHelpers)

install(EXPORT tq720Targets
  NAMESPACE tq720::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tq720)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tq720Config.cmake.in
  ${CMAKE_BINARY_DIR}/tq720Config.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tq720)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/tq720ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/tq720Config.cmake ${CMAKE_BINARY_DIR}/tq720ConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tq720)
install(DIRECTORY DESTINATION ${TQ_INSTALL_DRIVER_DIR})

file(RELATIVE_PATH TQ_PC_PREFIX_FROM_PCFILEDIR /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" TQ_PC_PREFIX_FROM_PCFILEDIR "${TQ_PC_PREFIX_FROM_PCFILEDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/tq720.pc.in ${CMAKE_BINARY_DIR}/tq720.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/tq720.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
