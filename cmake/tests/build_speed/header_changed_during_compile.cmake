# The compiler cache stores an object only under the text it was compiled
# from: a header that changes while a unit including it compiles (an editor
# saving, `git checkout`, `git stash`) must not have the new text recorded
# over the object of the old one. A stand-in compiler compiles a unit whose
# header holds one text and, before it returns (the moment the cache reads
# the compile's headers to record them), puts the header's other text in
# place: written anew, or moved there from a file older than the compile.
# Compiled again from the same launcher and cache, the unit must hold the
# header's new text. Runs in the current folder (a temporary one), with a
# cache of its own there.
#   cmake -DCOMPILER=<c++ compiler> -DLAUNCHER=<launcher command list> -P header_changed_during_compile.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../run_or_fail.cmake)

# The text of the header that the unit's object holds.
function(expect_object_text object expected when)
  file(STRINGS ${object} texts REGEX "^header text [a-z]+$")
  if(NOT texts STREQUAL "header text ${expected}")
    message(FATAL_ERROR "${when}, the object holds \"${texts}\" instead of \"header text ${expected}\"")
  endif()
endfunction()

# <change>: the shell command that replaces text.h by new_text.h.
function(check_change name change)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${name})
  file(REMOVE_RECURSE ${folder})
  file(WRITE ${folder}/unit.cpp "#include \"text.h\"\nextern \"C\" const char tq_header_text[] = TEXT;\n")
  file(WRITE ${folder}/text.h "#define TEXT \"header text old\"\n")
  file(WRITE ${folder}/new_text.h "#define TEXT \"header text new\"\n")
  # Named as the real compiler, so that the cache takes it for one of its kind.
  get_filename_component(compiler_name ${COMPILER} NAME)
  file(WRITE ${folder}/${compiler_name}
    "#!/bin/sh\n\"${COMPILER}\" \"$@\" || exit\nif [ -e new_text.h ]; then ${change}; fi\n")
  file(CHMOD ${folder}/${compiler_name} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(ENV{CCACHE_DIR} ${folder}/cache)
  set(compile ${LAUNCHER} ./${compiler_name} -MD -MT unit.o -MF unit.o.d -c unit.cpp -o unit.o)
  run(${compile} WORKING_DIRECTORY ${folder})
  expect_object_text(${folder}/unit.o old "${name}: compiled while the header changed")
  file(REMOVE ${folder}/unit.o)
  run(${compile} WORKING_DIRECTORY ${folder})
  expect_object_text(${folder}/unit.o new "${name}: compiled again after the header changed")
endfunction()

check_change(written "cat new_text.h >text.h && rm new_text.h")
check_change(moved "mv new_text.h text.h")
message(STATUS "The compiler cache kept no object under a header text it was not compiled from")
