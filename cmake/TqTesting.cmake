# Test code (test programs, their support libraries, fuzz harnesses) is built
# for a quick build: it mostly sets up and compares, while the code under
# test keeps the project's -O2. Its own sources compile at -O0, which takes
# about a fifth off a gcc test unit and half off an instrumented clang one;
# test programs whose own code computes or checks frames pixel by pixel
# (COMPUTES) keep -O1, and so does the tsan build's test code, whose tests
# ran longer with it unoptimised under the race checker. Then
# come TQ_TEST_COMPILE_OPTIONS (line tables by default: backtraces and
# sanitizer reports keep their lines; `-DTQ_TEST_COMPILE_OPTIONS="-O0;-g"`
# for stepping through a test). Test sources are compiled in unity batches,
# since most of a test source's compile time is the headers it shares with
# its neighbours: a unit of sixteen takes about three quarters of the
# compile time of two units of eight. A source that cannot share a unit sets
# SKIP_UNITY_BUILD_INCLUSION.
#   tq_compile_as_test_code(<target> [COMPUTES])
set(TQ_TEST_COMPILE_OPTIONS "-g1" CACHE STRING
    "Compile options of test code (after the project's own and the test code's optimisation)")
set(TQ_TEST_UNITY_BATCH 16 CACHE STRING "Test sources per unity unit (0: no unity build)")

# A test's command run in a fresh temporary folder, removed afterwards:
#   add_test(NAME <name> COMMAND ${TQ_RUN_IN_TEMP_FOLDER} <program> <arguments>...)
set(TQ_RUN_IN_TEMP_FOLDER sh ${CMAKE_CURRENT_LIST_DIR}/run_in_temp_folder.sh)
function(tq_compile_as_test_code target)
  cmake_parse_arguments(C "COMPUTES" "" "" ${ARGN})
  if(C_COMPUTES OR TQ_SANITIZER STREQUAL "tsan")
    set(optimisation -O1)
  else()
    set(optimisation -O0)
  endif()
  set_target_properties(${target} PROPERTIES TQ_TEST_CODE ON TQ_TEST_OPTIMISATION ${optimisation})
  target_compile_options(${target} PRIVATE ${optimisation} ${TQ_TEST_COMPILE_OPTIONS})
  if(TQ_TEST_UNITY_BATCH GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TQ_TEST_UNITY_BATCH})
  else()
    set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  endif()
endfunction()

include(TqPrecompiledTestHeader)

# One test executable per library folder, labelled with the folder's label
# and, for threaded code, `tsan`. The tsan build makes only the tsan ones.
# Callers may add target properties to <name> after the call. Every test
# links GoogleTest and the shared test support (platform/testing), and runs
# with an empty TQ_SIM unless it sets its own, in a temporary folder of its
# own (what it writes into its working folder stays out of the build tree).
#   tq_add_test(<name> LABEL <label> SOURCES ... [LIBRARIES ...]
#               [RUNTIME_DEPENDS <targets loaded at run time>] [TSAN] [NO_MAIN]
#               [COMPUTES])
function(tq_add_test name)
  cmake_parse_arguments(T "TSAN;NO_MAIN;COMPUTES" "LABEL" "SOURCES;LIBRARIES;RUNTIME_DEPENDS" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "tq_add_test(${name}): LABEL is required")
  endif()
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES TQ_TEST_PROGRAM ON)
  if(T_COMPUTES)
    tq_compile_as_test_code(${name} COMPUTES)
  else()
    tq_compile_as_test_code(${name})
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBRARIES} GTest::gmock tq_testing)
  tq_use_precompiled_test_header(${name})
  if(NOT T_NO_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(T_RUNTIME_DEPENDS)
    add_dependencies(${name} ${T_RUNTIME_DEPENDS})
  endif()
  # The tsan build still defines the others (so callers may add properties)
  # but neither builds nor runs them.
  if(TQ_SANITIZER STREQUAL "tsan" AND NOT T_TSAN)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  set(labels ${T_LABEL})
  if(T_TSAN)
    list(APPEND labels tsan)
  endif()
  add_test(NAME ${name} COMMAND ${TQ_RUN_IN_TEMP_FOLDER} $<TARGET_FILE:${name}> --gtest_brief=1)
  # An empty TQ_SIM: the USB layer then runs the simulated bus alone, so no
  # test ever sees a board on the developer's own bus. A test sets its own
  # with ENVIRONMENT; should it replace ENVIRONMENT without naming TQ_SIM,
  # the modification still leaves TQ_SIM set (empty unless the shell set it).
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 600
    ENVIRONMENT "TQ_SIM=" ENVIRONMENT_MODIFICATION "TQ_SIM=string_append:")
  tq_scope_test_ipc(${name})
  set_property(GLOBAL APPEND PROPERTY TQ_TEST_TARGETS ${name})
endfunction()

# Tests that run far longer than the rest (streaming on the project clock,
# or computing under a sanitizer) start first, the longest first: without
# timings of an earlier run, as in a fresh clone, CTest starts tests in the
# order they were added, and a long test started late leaves the run
# waiting for it alone. <seconds> is about the longest the tests take in a
# CI pass on two processors; CTest starts the highest first. Names that a
# build does not define (the tsan build's) are passed over.
#   tq_start_first(<seconds> <test>...)
function(tq_start_first seconds)
  foreach(test ${ARGN})
    if(TEST ${test})
      set_tests_properties(${test} PROPERTIES COST ${seconds})
    endif()
  endforeach()
endfunction()

# Gives each named test a TQ_IPC_SCOPE of its own (see platform/win32's
# os_name.h): every test program has its own simulated bus, so programs
# running side by side, in this build tree or another, must not share named
# mutexes, shared memory or client-library instances. Tests added outside
# tq_add_test call it too.
function(tq_scope_test_ipc)
  string(SHA1 tree "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${tree}" 0 12 tree)
  foreach(test ${ARGN})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION "TQ_IPC_SCOPE=set:${test}.${tree}")
  endforeach()
endfunction()

# A program that CTest runs as a test outside tq_add_test (a demo, a tool):
# it joins the aggregate target that the sanitizer builds make, the tsan
# build's only when its test is labelled tsan (TSAN). A tsan test that
# starts a program names it in its RUNTIME_DEPENDS.
#   tq_add_test_program(<target> [TSAN])
function(tq_add_test_program target)
  cmake_parse_arguments(P "TSAN" "" "" ${ARGN})
  if(TQ_SANITIZER STREQUAL "tsan" AND NOT P_TSAN)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY TQ_TEST_TARGETS ${target})
endfunction()

# A libFuzzer target in <folder>/fuzz/, made only by the asan build; it links
# the shared test support too.
#   tq_add_fuzz_target(<name> <sources> <seed_dir> [libraries...])
function(tq_add_fuzz_target name sources seed_dir)
  if(NOT TQ_BUILD_FUZZERS)
    return()
  endif()
  add_executable(${name} ${sources})
  tq_compile_as_test_code(${name})
  target_link_libraries(${name} PRIVATE ${ARGN} tq_testing)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  get_filename_component(seeds ${seed_dir} ABSOLUTE)
  set_property(GLOBAL APPEND PROPERTY TQ_FUZZ_ENTRIES "$<TARGET_FILE:${name}> ${seeds}")
  set_property(GLOBAL APPEND PROPERTY TQ_FUZZ_TARGETS ${name})
endfunction()

# A Google Benchmark program bench/<name>.cpp as target bench_<name>, built in
# the default build only; ctest runs it once briefly so it never rots. It
# links the shared test support too.
#   tq_add_benchmark(<name> [LIBRARIES ...])
function(tq_add_benchmark name)
  cmake_parse_arguments(B "" "" "LIBRARIES" ${ARGN})
  if(NOT TQ_BUILD_BENCHMARKS)
    return()
  endif()
  add_executable(bench_${name} ${name}.cpp)
  target_link_libraries(bench_${name} PRIVATE ${B_LIBRARIES} benchmark::benchmark_main tq_testing)
  # The smoke shows the program runs and prints every row and ratio: one
  # repetition, where the per-pixel benchmarks take medians of five.
  add_test(NAME bench_${name}.smoke
    COMMAND ${TQ_RUN_IN_TEMP_FOLDER} $<TARGET_FILE:bench_${name}> --benchmark_min_time=0.001 --benchmark_repetitions=1)
  set_tests_properties(bench_${name}.smoke PROPERTIES LABELS bench TIMEOUT 300)
  tq_scope_test_ipc(bench_${name}.smoke)
  set_property(GLOBAL APPEND PROPERTY TQ_TEST_TARGETS bench_${name})
endfunction()

# Called once at the end of the top-level list: the aggregate targets and the
# list of fuzz targets that scripts/fuzz.sh runs.
function(tq_finish_testing)
  get_property(tests GLOBAL PROPERTY TQ_TEST_TARGETS)
  add_custom_target(tq_tests)
  if(tests)
    add_dependencies(tq_tests ${tests})
  endif()
  get_property(fuzzers GLOBAL PROPERTY TQ_FUZZ_TARGETS)
  get_property(entries GLOBAL PROPERTY TQ_FUZZ_ENTRIES)
  add_custom_target(tq_fuzzers)
  if(fuzzers)
    add_dependencies(tq_fuzzers ${fuzzers})
  endif()
  list(JOIN entries "\n" text)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz_targets.txt CONTENT "${text}\n")
endfunction()
