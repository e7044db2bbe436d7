# Build speed: a compiler cache shared by every checkout of the project, a
# fast linker, and only as much debug information as each build type uses.
# Everything here is optional: without ccache or mold the build works as
# before, only slower.

# Objects must not differ by the folder a checkout lives in, so that a fresh
# clone (CI's) hits what the developer's checkout cached: paths under the
# source root are hashed relative to it, the working folder is not hashed,
# and debug information and __FILE__ name the source root ".".
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")

find_program(TQ_CCACHE ccache)
if(TQ_CCACHE)
  # The cache lives in the user's cache folder (ccache's default,
  # ~/.cache/ccache), capped at 5 GiB. pch_defines and time_macros let
  # precompiled headers be cached; include_file_mtime/ctime let a header
  # written by a fresh checkout still hit.
  set(tq_launcher env
    CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
    CCACHE_NOHASHDIR=1
    CCACHE_MAXSIZE=5G
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${TQ_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${tq_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${tq_launcher})
endif()

# mold links every executable, shared library and plug-in (gcc 12 and
# clang 14 both take -fuse-ld=mold); version scripts and --no-undefined
# behave as with GNU ld.
find_program(TQ_MOLD mold)
if(TQ_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# Debug information: the default build keeps full information for debugging;
# the sanitizer builds and CI's plain build keep line tables, which is all
# their reports and backtraces use (and about half the compile time of -g).
if(TQ_SANITIZER STREQUAL "")
  set(tq_debug_flags "-g")
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(tq_debug_flags "-gline-tables-only")
else()
  set(tq_debug_flags "-g1")
endif()
set(TQ_DEBUG_FLAGS "${tq_debug_flags}" CACHE STRING "Debug information of the RelWithDebInfo build type")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "${TQ_DEBUG_FLAGS}")
set(CMAKE_C_FLAGS_RELWITHDEBINFO "${TQ_DEBUG_FLAGS}")
