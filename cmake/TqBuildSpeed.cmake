# Build speed: a compiler cache shared by every checkout of the project, a
# fast linker, and only as much debug information as each build type uses.
# Everything here is optional: without ccache or mold the build works as
# before, only slower.

# Objects must not differ by the folder a checkout lives in, so that a fresh
# clone (CI's) hits what the developer's checkout cached: paths under the
# source root are hashed relative to it, the working folder is not hashed,
# and debug information and __FILE__ name the source root ".".
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")

# clang takes its memory from malloc in large arenas that it writes once;
# on transparent huge pages (where the kernel offers them on request) a unit
# took 6 to 16 % less time here (page faults and TLB misses saved).
# gcc allocates its own pages and gains nothing. The setting is glibc's,
# affects only speed, and is ignored where there are no huge pages. The
# precompiled test header's command (TqPrecompiledTestHeader.cmake) takes it too.
set(tq_compiler_environment)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(tq_compiler_environment GLIBC_TUNABLES=glibc.malloc.hugetlb=1)
endif()

find_program(TQ_CCACHE ccache)
if(TQ_CCACHE)
  # The cache lives in the user's cache folder (ccache's default,
  # ~/.cache/ccache), capped at 5 GiB. Depend mode finds a result by the
  # compiler's own dependency list (every compile writes one for Ninja)
  # instead of running the preprocessor first: a miss then costs one compile
  # instead of a preprocessing and a compile, and every source's text and
  # command are the same in each checkout, so hits need no preprocessing.
  # That list never names a file an assembler directive pulls in, so the
  # embedding units (data/embed.cmake) compile without the cache.
  # The headers are hashed only after the compile, so ccache stores nothing
  # when one of them was written or moved since the compile began: its text
  # then may not be the one compiled (an editor, a checkout or a stash
  # during a build). Headers written before the compile, by a fresh clone
  # or by the build itself, still hit: the times compare to the nanosecond.
  # time_macros lets ccache cache the units that use the precompiled test
  # header, whose text it cannot search for __DATE__ or __TIME__, and those
  # that include OpenNI2's OniPlatform header, which defines a macro of both
  # that the project never expands; the precompiled header's system headers
  # use neither. pch_defines would matter only to a precompiled header made
  # through the cache, and make_precompiled_header.sh runs without it.
  set(tq_compile ${tq_compiler_environment}
    CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
    CCACHE_NOHASHDIR=1
    CCACHE_DEPEND=1
    CCACHE_MAXSIZE=5G
    CCACHE_SLOPPINESS=time_macros
    ${TQ_CCACHE})
else()
  set(tq_compile ${tq_compiler_environment})
endif()
# Every compile goes through compile_launcher.sh, in every build, which sets
# the environment above: Debian 12's Ninja dates an object by the end of its
# compile, so a header saved while the compile ran would look older than the
# object, and the next build would keep the object of the header's old text.
# The launcher dates such an object before the compile's start. It costs
# starting bash (which takes env's place) and reading the dependency list:
# about 20 ms of processor time a compile on a loaded machine, where a
# compile the cache finds takes about 100.
set(CMAKE_C_COMPILER_LAUNCHER bash ${CMAKE_CURRENT_LIST_DIR}/compile_launcher.sh ${tq_compile})
set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})

# mold links every executable, shared library and plug-in (gcc 12 and
# clang 14 both take -fuse-ld=mold); version scripts and --no-undefined
# behave as with GNU ld.
find_program(TQ_MOLD mold)
if(TQ_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# A program or library that links a shared library of the project is not
# linked again when only that library was: the dynamic linker binds it at
# run time, so a change to one source of the camera library relinks the
# library and the programs that take its objects statically, not those that
# only load it.
set(CMAKE_LINK_DEPENDS_NO_SHARED ON)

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

# Unity builds of the project's own libraries, plug-ins, drivers and tools:
# many of their sources share the same heavy headers, which a unit parses
# and instantiates once, so a cold build compiles about half as much. On in
# every build: the README's commands and CI's default pass build the same
# units of eight, so a commit that passes CI builds with the README's
# commands too; one object a source cost a cold two-core CI run about a
# quarter of an hour more. CI's sanitizer passes (.ci/run), which compile
# everything once from an empty cache, make one unit a library. Test code
# has its own batches (TQ_TEST_UNITY_BATCH, TqTesting.cmake).
# The presets set it and every other cached option (TqOptions.cmake), so
# that a build folder configured before it was on builds the README's units
# again. -DTQ_UNITY_LIBRARIES=OFF
# compiles every source on its own, as a check that each includes what it
# uses. Sources with flags of their own (the
# -mavx2 ones) are never batched: CMake keeps every source with its own
# COMPILE_OPTIONS out of the batches.
option(TQ_UNITY_LIBRARIES "Compile the project's libraries, plug-ins, drivers and tools in unity batches" ON)
set(TQ_LIBRARY_UNITY_BATCH 8 CACHE STRING "Library sources per unity unit when TQ_UNITY_LIBRARIES is on (0: one unit a target)")
if(TQ_UNITY_LIBRARIES)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${TQ_LIBRARY_UNITY_BATCH})
  # gcc warns of classes whose members use the anonymous namespace outside
  # the main file, since such a class in a header has a definition per unit;
  # in a unity unit every library source is outside the main file. Test
  # code (TQ_TEST_CODE, TqTesting.cmake) keeps its flags, and so its cache.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options($<$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<BOOL:$<TARGET_PROPERTY:TQ_TEST_CODE>>>>:-Wno-subobject-linkage>)
  endif()
endif()
