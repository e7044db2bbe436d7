# For -P scripts that run a program as a user would:
#   tq_run_program(<name> <program> <expected exit code> <arguments>...)
# fails the script unless the program exits with the expected code, and
# leaves `out`, `err` and `result` in the caller's scope.
function(tq_run_program name program expected_result)
  execute_process(COMMAND "${program}" ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL expected_result)
    message(FATAL_ERROR "${name} ${ARGN}: exit ${result}, expected ${expected_result}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
  set(result "${result}" PARENT_SCOPE)
endfunction()
