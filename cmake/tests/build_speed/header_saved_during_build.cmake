# A header saved while a build step that reads it runs is made again by the
# next build: Debian 12's Ninja dates a step's output by the end of its
# command, so without the launcher's check the output would look newer than
# the header and the next build would keep the output of the old text. A
# scratch project compiles a program through the build's own compiler
# launcher with a stand-in compiler that puts a header's new text in place
# (written anew, as an editor or git does) after the compiler read it and
# before the output is written: the unit's header, and with PRECOMPILED
# (clang builds) the precompiled test header too (make_precompiled_header.sh).
# The next build must make them again and the program print the new texts;
# the build after it must find nothing to do. Runs in the current folder (a
# temporary one), with a compiler cache of its own there.
#   cmake -DMODULES=<the project's cmake folder> -DCOMPILER=<c++ compiler> -DLAUNCHER=<launcher command list>
#         -DNINJA=<ninja> [-DPRECOMPILED=ON] -P header_saved_during_build.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../run_or_fail.cmake)
set(project ${CMAKE_CURRENT_BINARY_DIR}/project)
set(build ${CMAKE_CURRENT_BINARY_DIR}/build)
file(REMOVE_RECURSE ${project} ${build})
set(ENV{CCACHE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/cache)

# The headers: <text> is the one the unit includes, <text_pch> the
# precompiled test header; each defines a text the program prints. Each
# includes a header, as the project's do: Ninja takes an empty dependency
# list for a missing one, and would make the precompiled header every build.
set(text ${project}/text.h)
set(text_pch ${project}/header/precompiled_test_header.h)
function(write_header path macro value)
  file(WRITE ${path} "#include <cstddef>\n#define ${macro} \"${value}\"\n")
endfunction()
write_header(${text} UNIT_TEXT old)
set(expected old)
set(sources "#include <cstdio>\n#include \"text.h\"\nint main() { std::puts(UNIT_TEXT")
string(CONCAT project_text "cmake_minimum_required(VERSION 3.25)\nproject(saved CXX)\nset(CMAKE_CXX_STANDARD 20)\n"
  "set(CMAKE_CXX_EXTENSIONS OFF)\nset(CMAKE_CXX_COMPILER_LAUNCHER \"${LAUNCHER}\")\n")
set(program_text "add_executable(program main.cpp)\nset_target_properties(program PROPERTIES RUNTIME_OUTPUT_DIRECTORY \${CMAKE_BINARY_DIR})\n")
if(PRECOMPILED)
  # GoogleTest's target only lends its options to the header; the header
  # folder is the scratch project's own.
  file(COPY ${MODULES}/make_precompiled_header.sh ${MODULES}/changed_inputs.sh DESTINATION ${project}/header)
  write_header(${text_pch} HEADER_TEXT old)
  string(APPEND expected " old")
  string(APPEND sources "); std::puts(HEADER_TEXT")
  string(APPEND project_text "list(APPEND CMAKE_MODULE_PATH ${MODULES})\ninclude(TqOptions)\ninclude(TqTesting)\n"
    "set(TQ_PRECOMPILED_TEST_HEADER_DIR \${CMAKE_SOURCE_DIR}/header)\nadd_library(GTest::gtest INTERFACE IMPORTED)\n"
    "${program_text}" "tq_compile_as_test_code(program)\ntq_use_precompiled_test_header(program)\n")
else()
  string(APPEND project_text "${program_text}")
endif()
file(WRITE ${project}/main.cpp "${sources}); }\n")
file(WRITE ${project}/CMakeLists.txt "${project_text}")

# The stand-in, named as the real compiler: a compile of the unit (-c) puts
# text.h's new text in place, one of the precompiled header (-x c++-header)
# the precompiled header's, each only once; then the output is written (the
# object's time set, standard output passed on).
get_filename_component(compiler_name ${COMPILER} NAME)
set(stand_in ${project}/${compiler_name})
file(WRITE ${stand_in} "#!/bin/sh
case \" $* \" in
  *' -x c++-header '*) header='${text_pch}' ;;
  *' -c '*) header='${text}' ;;
  *) exec '${COMPILER}' \"$@\" ;;
esac
'${COMPILER}' \"$@\" >\"$header.out\" || exit
if [ -e \"$header.new\" ]; then cat \"$header.new\" >\"$header\" && rm \"$header.new\"; fi
previous=
for word; do
  if [ \"$previous\" = -o ] && [ \"$word\" != - ]; then touch \"$word\"; fi
  previous=$word
done
cat \"$header.out\"
")
file(CHMOD ${stand_in} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
run(${CMAKE_COMMAND} -S ${project} -B ${build} -G Ninja -DCMAKE_MAKE_PROGRAM=${NINJA}
  -DCMAKE_CXX_COMPILER=${stand_in})

# Builds and expects the program to print <texts>; with NOTHING_TO_DO the
# build must have found nothing to do, else it must have done something.
function(build_and_expect texts)
  cmake_parse_arguments(B "NOTHING_TO_DO" "" "" ${ARGN})
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the build failed:\n${out}")
  endif()
  string(FIND "${out}" "ninja: no work to do" idle)
  if(B_NOTHING_TO_DO AND idle EQUAL -1)
    message(FATAL_ERROR "a build after an up-to-date build did work:\n${out}")
  elseif(NOT B_NOTHING_TO_DO AND NOT idle EQUAL -1)
    message(FATAL_ERROR "the build after headers changed during their compiles found nothing to do")
  endif()
  execute_process(COMMAND ${build}/program OUTPUT_VARIABLE printed)
  string(REPLACE "\n" " " printed "${printed}")
  string(STRIP "${printed}" printed)
  if(NOT printed STREQUAL texts)
    message(FATAL_ERROR "the program printed \"${printed}\" instead of \"${texts}\"")
  endif()
endfunction()

write_header(${text}.new UNIT_TEXT new)
if(PRECOMPILED)
  write_header(${text_pch}.new HEADER_TEXT new)
endif()
build_and_expect("${expected}")
string(REPLACE "old" "new" expected "${expected}")
build_and_expect("${expected}")
build_and_expect("${expected}" NOTHING_TO_DO)
message(STATUS "The build after headers changed during their compiles compiled again what read them")
