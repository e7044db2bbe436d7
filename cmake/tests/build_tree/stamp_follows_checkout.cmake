# The commit stamp (TqCommitStamp.cmake, the data bundle's version.txt)
# follows the commit built, without configuring again: a scratch git
# repository holds a project whose build copies the stamp, built after each
# change of the checkout's commit (a checkout of an older commit, of the
# branch again, a new commit, a new commit after the references were
# packed). Each build must copy the stamp of that commit, its time and
# hash; a build with nothing changed must find nothing to do. Runs in the
# current folder (a temporary one).
#   cmake -DMODULES=<the project's cmake folder> -DNINJA=<ninja> -P stamp_follows_checkout.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../run_or_fail.cmake)
set(repository ${CMAKE_CURRENT_BINARY_DIR}/repository)
set(build ${CMAKE_CURRENT_BINARY_DIR}/build)
file(REMOVE_RECURSE ${repository} ${build})
file(WRITE ${repository}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)\nproject(stamp NONE)\n"
  "list(APPEND CMAKE_MODULE_PATH ${MODULES})\ninclude(TqCommitStamp)\n"
  "tq_commit_stamp(\${CMAKE_BINARY_DIR}/stamp.txt \${CMAKE_SOURCE_DIR})\n"
  "add_custom_command(OUTPUT copy.txt COMMAND \${CMAKE_COMMAND} -E copy stamp.txt copy.txt DEPENDS stamp.txt)\n"
  "add_custom_target(copy ALL DEPENDS copy.txt)\n")
set(ENV{GIT_AUTHOR_NAME} tester)
set(ENV{GIT_AUTHOR_EMAIL} tester@localhost)
set(ENV{GIT_COMMITTER_NAME} tester)
set(ENV{GIT_COMMITTER_EMAIL} tester@localhost)
unset(ENV{SOURCE_DATE_EPOCH})
function(git)
  run(git ${ARGN} WORKING_DIRECTORY ${repository})
endfunction()

# commit(<seconds>): a new commit on the branch, at that time.
function(commit seconds)
  set(ENV{GIT_COMMITTER_DATE} "@${seconds} +0000")
  git(commit -q --allow-empty -m "at ${seconds}")
endfunction()

# Builds and expects the copy to hold the stamp of the checkout's commit;
# with NOTHING_TO_DO the build must have found nothing to do.
function(build_and_expect when)
  cmake_parse_arguments(B "NOTHING_TO_DO" "" "" ${ARGN})
  execute_process(COMMAND git log -1 --format=%ct%x20%H WORKING_DIRECTORY ${repository}
    OUTPUT_VARIABLE expected OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${when}: the build failed:\n${out}")
  endif()
  file(READ ${build}/copy.txt copied)
  if(NOT copied STREQUAL "${expected}\n")
    message(FATAL_ERROR "${when}: the build's stamp is \"${copied}\" instead of \"${expected}\"")
  endif()
  string(FIND "${out}" "ninja: no work to do" idle)
  if(B_NOTHING_TO_DO AND idle EQUAL -1)
    message(FATAL_ERROR "${when}: a build with nothing changed did work:\n${out}")
  endif()
endfunction()

git(init -q -b main)
git(add CMakeLists.txt)
commit(1000000000)
commit(1100000000)
run(${CMAKE_COMMAND} -S ${repository} -B ${build} -G Ninja -DCMAKE_MAKE_PROGRAM=${NINJA})
build_and_expect("the first build")
build_and_expect("a build with nothing changed" NOTHING_TO_DO)
git(checkout -q --detach HEAD~1)
build_and_expect("after a checkout of the commit before")
git(checkout -q main)
build_and_expect("after a checkout of the branch")
commit(1200000000)
build_and_expect("after a new commit")
git(pack-refs --all)
build_and_expect("after the references were packed")
commit(1300000000)
build_and_expect("after a new commit with packed references")
build_and_expect("a build with nothing changed" NOTHING_TO_DO)
message(STATUS "The build's commit stamp followed each commit checked out")
