# The README's configure gives a build folder CI's options whatever the
# folder held before: a cached value outlives a change of its default, so
# the presets set every option the project caches. A folder whose cache
# holds other values of each (as one configured before a default changed,
# or with options of its own) is configured with the default preset, and
# none of those values may remain. Every option the configure caches must
# be one of them, so that a new option is checked too. Runs in the current
# folder (a temporary one).
#   cmake -DSOURCE_DIR=<the project's source folder> -P preset_replaces_old_options.cmake
cmake_minimum_required(VERSION 3.25)
set(build ${CMAKE_CURRENT_BINARY_DIR}/build)
file(REMOVE_RECURSE ${build})

# Values that no preset gives (the unity batch of test code, the default
# until 17 December 2026, first).
set(old_values
  "TQ_TEST_UNITY_BATCH:STRING=8"
  "TQ_LIBRARY_UNITY_BATCH:STRING=4"
  "TQ_UNITY_LIBRARIES:BOOL=OFF"
  "TQ_DEBUG_FLAGS:STRING=-g3"
  "TQ_TEST_COMPILE_OPTIONS:STRING=-O0\;-g"
  "TQ_BUILD_BENCHMARKS:BOOL=OFF"
  "TQ_BUILD_FUZZERS:BOOL=ON"
  "TQ_SANITIZER:STRING=tsan"
  "CMAKE_BUILD_TYPE:STRING=Debug"
  "CMAKE_DISABLE_PRECOMPILE_HEADERS:BOOL=ON")
list(JOIN old_values "\n" old_cache)
file(WRITE ${build}/CMakeCache.txt "${old_cache}\n")
# A value that stayed may fail the configure (fuzz targets in a gcc build):
# the values are reported all the same.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} --preset default
  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)

file(STRINGS ${build}/CMakeCache.txt options REGEX "^(TQ_[A-Z_]+|CMAKE_BUILD_TYPE|CMAKE_DISABLE_PRECOMPILE_HEADERS):(BOOL|STRING)=")
set(findings "")
foreach(option ${old_values})
  string(REPLACE "\\;" ";" option "${option}")
  if(option IN_LIST options)
    string(APPEND findings "  ${option} stayed\n")
  endif()
endforeach()
foreach(option ${options})
  string(REGEX REPLACE ":.*" "" name "${option}")
  if(NOT old_values MATCHES "(^|;)${name}:")
    string(APPEND findings "  ${option}: an option this check does not know (add it to the presets and here)\n")
  endif()
endforeach()
if(findings)
  message(FATAL_ERROR "After the default preset's configure, in a folder that held other options:\n${findings}")
elseif(failed)
  message(FATAL_ERROR "The default preset's configure failed:\n${out}")
endif()
message(STATUS "The default preset replaced every option the folder held")
