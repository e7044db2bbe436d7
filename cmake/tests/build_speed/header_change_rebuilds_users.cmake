# A unit that starts from the precompiled test header is compiled again when
# the header changes: a scratch project builds a test program with the
# project's own functions (tq_compile_as_test_code,
# tq_use_precompiled_test_header) from a header of its own, changes a value
# the header defines, builds again, and the program must print the new
# value. Runs in the current folder (a temporary one).
#   cmake -DMODULES=<the project's cmake folder> -DCOMPILER=<clang++> -DNINJA=<ninja> -P header_change_rebuilds_users.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../run_or_fail.cmake)
set(project ${CMAKE_CURRENT_BINARY_DIR}/project)
set(build ${CMAKE_CURRENT_BINARY_DIR}/build)
file(REMOVE_RECURSE ${project} ${build})
file(COPY ${MODULES}/make_precompiled_header.sh ${MODULES}/changed_inputs.sh DESTINATION ${project}/header)
file(WRITE ${project}/main.cpp "#include <cstdio>\nint main() { std::puts(HEADER_VALUE); }\n")
# GoogleTest's target only lends its options to the header; the header
# folder is the scratch project's own.
file(WRITE ${project}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)\nproject(header CXX)\n"
  "set(CMAKE_CXX_STANDARD 20)\nset(CMAKE_CXX_EXTENSIONS OFF)\nlist(APPEND CMAKE_MODULE_PATH ${MODULES})\ninclude(TqOptions)\ninclude(TqTesting)\n"
  "set(TQ_PRECOMPILED_TEST_HEADER_DIR \${CMAKE_SOURCE_DIR}/header)\n"
  "add_library(GTest::gtest INTERFACE IMPORTED)\n"
  "add_executable(program main.cpp)\ntq_compile_as_test_code(program)\ntq_use_precompiled_test_header(program)\n")

function(build_and_expect value)
  file(WRITE ${project}/header/precompiled_test_header.h "#define HEADER_VALUE \"${value}\"\n")
  if(NOT EXISTS ${build})
    run(${CMAKE_COMMAND} -S ${project} -B ${build} -G Ninja -DCMAKE_MAKE_PROGRAM=${NINJA} -DCMAKE_CXX_COMPILER=${COMPILER})
  endif()
  run(${CMAKE_COMMAND} --build ${build})
  execute_process(COMMAND ${build}/bin/program OUTPUT_VARIABLE printed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT printed STREQUAL value)
    message(FATAL_ERROR "with the header defining \"${value}\", the rebuilt program printed \"${printed}\"")
  endif()
endfunction()

build_and_expect(first)
build_and_expect(second)
message(STATUS "A change of the precompiled test header rebuilt the unit that uses it")
