# Writes the stamp of tq_commit_stamp (TqCommitStamp.cmake) when its text
# changed, and the dependency list that makes the build run this again when
# the checkout's commit may have changed: the checkout's HEAD, the branch it
# names (or the nearest folder of it that exists, where a new branch file
# would appear) and the packed references.
#   cmake -DCHECKOUT=<folder> -DSTAMP=<file> -DDEPFILE=<file> [-DEPOCH=<seconds>] -P write_commit_stamp.cmake
cmake_minimum_required(VERSION 3.25)
set(text "0 unknown")
set(inputs ${CMAKE_CURRENT_LIST_FILE})
execute_process(COMMAND git rev-parse --path-format=absolute --git-dir --git-common-dir --symbolic-full-name HEAD
  WORKING_DIRECTORY ${CHECKOUT} RESULT_VARIABLE failed OUTPUT_VARIABLE places OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT failed)
  string(REPLACE "\n" ";" places "${places}")
  list(GET places 0 git_dir)
  list(GET places 1 common_dir)
  list(GET places 2 head)
  list(APPEND inputs ${git_dir}/HEAD)
  if(EXISTS ${common_dir}/packed-refs)
    list(APPEND inputs ${common_dir}/packed-refs)
  endif()
  if(head MATCHES "^refs/")
    set(branch ${common_dir}/${head})
    while(NOT EXISTS ${branch})
      get_filename_component(branch ${branch} DIRECTORY)
    endwhile()
    list(APPEND inputs ${branch})
  endif()
  execute_process(COMMAND git log -1 --format=%ct%x20%H WORKING_DIRECTORY ${CHECKOUT}
    RESULT_VARIABLE failed OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT failed AND commit)
    set(text "${commit}")
  endif()
endif()
if(DEFINED EPOCH)
  string(REGEX REPLACE "^[^ ]*" "${EPOCH}" text "${text}")
endif()

set(old "")
if(EXISTS ${STAMP})
  file(READ ${STAMP} old)
endif()
if(NOT old STREQUAL "${text}\n")
  file(WRITE ${STAMP} "${text}\n")
endif()
string(REPLACE " " "\\ " inputs "${inputs}")
list(JOIN inputs " \\\n  " inputs)
file(WRITE ${DEPFILE} "${STAMP}: ${inputs}\n")
