# In the clang (asan) build every test program's units start from one
# precompiled header of GoogleTest, gmock and the standard headers the tests
# use most (precompiled_test_header.h), made once a build for each
# optimisation of test code: parsing them anew was a quarter to a third of
# an asan test unit's compile time. gcc's units gained nothing from one (its
# form of these headers is 130 MB, and loading it took as long as parsing
# them), so the gcc builds go without. A test source still includes what it
# uses. -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON turns the header off.
#
# Not CMake's own precompiled headers: theirs name the checkout they were
# made in, and clang refuses one whose checkout is gone, so a header the
# compiler cache restored into a fresh clone failed, and one made anew in
# each clone made every user miss the cache. make_precompiled_header.sh
# makes one that reads the same in every checkout, with the options a test
# unit of that optimisation gets; clang stops the build should the two
# ever disagree.
#   tq_use_precompiled_test_header(<test program compiled as test code>)
function(tq_use_precompiled_test_header target)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR CMAKE_DISABLE_PRECOMPILE_HEADERS)
    return()
  endif()
  get_target_property(optimisation ${target} TQ_TEST_OPTIMISATION)
  string(REPLACE "-" "" suffix "${optimisation}")
  set(maker tq_test_header_${suffix})
  if(NOT TARGET ${maker})
    tq_add_test_header_maker(${maker} ${optimisation})
  endif()
  add_dependencies(${target} ${maker})
  get_target_property(header ${maker} TQ_PRECOMPILED_HEADER)
  # clang's dependency list names the headers inside the precompiled one
  # but not the file itself, nor the header it was made from (which it read
  # from standard input): -fmodule-file-deps adds the file, so that a unit
  # is compiled again when the header changes.
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-include-pch;${header};-fmodule-file-deps>)
endfunction()

# The options of a test unit come from a target that is compiled as test
# code and never built: its compile options are the folder's and the test
# code's, and GoogleTest adds its own. The file prefix map, which names the
# checkout, is left out: no path of the checkout gets into the header.
function(tq_add_test_header_maker maker optimisation)
  set(header ${CMAKE_BINARY_DIR}/test_header/${maker}.pch)
  set(options_source ${TQ_PRECOMPILED_TEST_HEADER_DIR}/precompiled_test_header.h)
  add_library(${maker}_options OBJECT EXCLUDE_FROM_ALL ${options_source})
  set_target_properties(${maker}_options PROPERTIES TQ_TEST_PROGRAM ON LINKER_LANGUAGE CXX)
  if(optimisation STREQUAL "-O1")
    tq_compile_as_test_code(${maker}_options COMPUTES)
  else()
    tq_compile_as_test_code(${maker}_options)
  endif()
  string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
  separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${type}}")
  add_custom_command(OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/test_header
    COMMAND env ${tq_compiler_environment} bash ${TQ_PRECOMPILED_TEST_HEADER_DIR}/make_precompiled_header.sh ${options_source} ${header} ${header}.d
      ${CMAKE_CXX_COMPILER} ${flags}
      ${CMAKE_CXX_COMPILE_OPTIONS_PIE}
      ${CMAKE_CXX_COMPILE_OPTIONS_VISIBILITY}hidden ${CMAKE_CXX_COMPILE_OPTIONS_VISIBILITY_INLINES_HIDDEN}
      $<FILTER:$<TARGET_PROPERTY:${maker}_options,COMPILE_OPTIONS>,EXCLUDE,^-ffile-prefix-map=>
      $<TARGET_PROPERTY:GTest::gtest,INTERFACE_COMPILE_OPTIONS>
      ${CMAKE_CXX${CMAKE_CXX_STANDARD}_STANDARD_COMPILE_OPTION}
    DEPENDS ${options_source} ${TQ_PRECOMPILED_TEST_HEADER_DIR}/make_precompiled_header.sh
      ${TQ_PRECOMPILED_TEST_HEADER_DIR}/changed_inputs.sh
    DEPFILE ${header}.d
    COMMENT "Precompiling the test header (${optimisation})"
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${maker} DEPENDS ${header})
  set_target_properties(${maker} PROPERTIES TQ_PRECOMPILED_HEADER ${header})
endfunction()
set(TQ_PRECOMPILED_TEST_HEADER_DIR ${CMAKE_CURRENT_LIST_DIR})
