include(GNUInstallDirs)

# The options the project caches (here, in TqBuildSpeed.cmake and in
# TqTesting.cmake) keep a build folder's value when their default changes,
# so every preset sets each of them (CMakePresets.json, the hidden
# "project-options" preset): the README's configure then gives any build
# folder CI's options, whatever it held before. A new cached option goes
# there too; preset_replaces_old_options names one it does not know.
#
# Build flavours: the default optimised build, the `asan` build (clang, ASan +
# UBSan, everything also instrumented for libFuzzer) and the `tsan` build
# (only the tests labelled tsan).
set(TQ_SANITIZER "" CACHE STRING "Sanitizer build: empty, asan or tsan")
set_property(CACHE TQ_SANITIZER PROPERTY STRINGS "" asan tsan)

option(TQ_BUILD_BENCHMARKS "Build the benchmarks under bench/" ON)
option(TQ_BUILD_FUZZERS "Build the libFuzzer targets (asan build with clang only)" OFF)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

# Reproducible SIMD and float results: no contraction, no fast-math, no
# host-specific tuning; assertions stay on in every build. The sanitizer
# builds optimise at -O1, as the sanitizers advise: reports keep their frames
# and the instrumented code compiles in much less time.
if(TQ_SANITIZER STREQUAL "")
  set(tq_optimisation -O2)
else()
  set(tq_optimisation -O1)
endif()
add_compile_options(${tq_optimisation} -msse4.1 -ffp-contract=off -Wall -Wextra)

if(TQ_SANITIZER STREQUAL "asan")
  set(tq_asan_flags -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer)
  # Coverage for the fuzz targets: in every library and support library
  # they may link, not in a test program's own code (tq_add_test), which no
  # fuzz target links and where the instrumentation cost about a sixth of a
  # unit's compile time.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    list(APPEND tq_asan_flags $<$<NOT:$<BOOL:$<TARGET_PROPERTY:TQ_TEST_PROGRAM>>>:-fsanitize=fuzzer-no-link>)
  endif()
  add_compile_options(${tq_asan_flags})
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
elseif(TQ_SANITIZER STREQUAL "tsan")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # A library's calls to the standard library's inline code (a shared
  # pointer's release above all) stay in its own checked copy. Otherwise
  # the loader binds them to the first copy loaded, an unchecked system
  # library's (spdlog's), whose last-reference path the checker cannot see
  # synchronise: it then took a simulated module destroyed by its last
  # owner on one thread, after another had stopped its stream, for a race.
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,-Bsymbolic-functions")
  string(APPEND CMAKE_MODULE_LINKER_FLAGS " -Wl,-Bsymbolic-functions")
elseif(NOT TQ_SANITIZER STREQUAL "")
  message(FATAL_ERROR "TQ_SANITIZER must be empty, asan or tsan")
endif()

if(TQ_BUILD_FUZZERS AND NOT (TQ_SANITIZER STREQUAL "asan" AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
  message(FATAL_ERROR "Fuzz targets come out of the clang asan build only")
endif()

# Shared libraries export only what their version script names; static
# libraries linked into several plug-ins never interpose between them.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

# Everything lands in build/lib and build/bin so that programs and tests find
# the private OpenNI2 copy and its driver folder through one rpath.
set(TQ_LIB_DIR ${CMAKE_BINARY_DIR}/lib)
set(TQ_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${TQ_LIB_DIR})
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/archive)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${TQ_BIN_DIR})
set(CMAKE_BUILD_RPATH ${TQ_LIB_DIR})
set(CMAKE_BUILD_RPATH_USE_ORIGIN OFF)
