# The commit a build was made from, for the data bundle's version.txt.
#
# Taken by the build, not when configuring: a `git checkout` (or a commit,
# a reset) that changes no CMake file does not configure again, and a stamp
# taken then named the commit before it, so the bundle, and the library that
# embeds it, differed from a clean build of the commit built. The step runs
# again only when git's record of the checkout's commit changes (its
# dependency list names those files), and rewrites the stamp only when its
# text changes, so nothing that uses it is made again needlessly.
#
#   tq_commit_stamp(<stamp file> <checkout folder>)
# adds the build step that writes "<seconds> <commit>" into <stamp file>:
# the commit's own time (SOURCE_DATE_EPOCH instead when set at configure
# time), so that two builds of one commit give the same bytes, and the
# commit's hash; "0 unknown" outside a git checkout.
function(tq_commit_stamp stamp checkout)
  set(epoch)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch -DEPOCH=$ENV{SOURCE_DATE_EPOCH})
  endif()
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DCHECKOUT=${checkout} -DSTAMP=${stamp} -DDEPFILE=${stamp}.d ${epoch}
      -P ${TQ_COMMIT_STAMP_SCRIPT}
    DEPENDS ${TQ_COMMIT_STAMP_SCRIPT}
    DEPFILE ${stamp}.d
    COMMENT "Reading the commit of the checkout"
    VERBATIM)
endfunction()
set(TQ_COMMIT_STAMP_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/write_commit_stamp.cmake)
