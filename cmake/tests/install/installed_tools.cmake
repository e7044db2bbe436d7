# The installed console tools start from the prefix alone: each finds its
# libraries through its run path and answers --version. Included by
# consumer_programs.cmake after installed_drivers.cmake (expect_resolved).
foreach(tool tq720_info tq720_sample vkrmacro lynx_bringup)
  set(program ${prefix}/bin/${tool})
  if(NOT EXISTS ${program})
    message(FATAL_ERROR "install has no bin/${tool}")
  endif()
  expect_resolved(${program})
  run(${program} --version)
  if(NOT last_output MATCHES "^${tool} [0-9]+\\.[0-9]+\\.[0-9]+\n$")
    message(FATAL_ERROR "the installed ${tool} --version printed: ${last_output}")
  endif()
endforeach()
