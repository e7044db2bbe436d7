# The installed driver folders, private libraries and tools, then the
# consumer's C programs (built with find_package and with pkg-config), its
# host of the exposure plug-in and the installed tools on simulated modules,
# one check each, the installed drivers linked into a system-like OpenNI2
# folder, and last the install moved elsewhere. Included by
# run_install_test.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/installed_drivers.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/private_libraries.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/installed_tools.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/list_simulated_modules.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/stream_simulated_module.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/run_frame_loop.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/calculate_exposure.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/run_installed_info.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/installed_sample.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/linked_system_drivers.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/moved_prefix.cmake)
