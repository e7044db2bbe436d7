# Helpers for the project's own libraries.

# Links a shared library with its linker version script, so that it exports
# exactly what the script names and nothing a static part drags in.
function(tq_set_version_script target script)
  get_filename_component(script_path ${script} ABSOLUTE)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${script_path}")
  # Sanitizer runtimes live in the executable, so only the plain build can
  # insist that a library resolves every symbol it uses.
  if(TQ_SANITIZER STREQUAL "")
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script_path})
endfunction()

# Gives a shared library its file version, read by the module loader in place
# of a version resource: the library exports `tq_file_version()`.
function(tq_set_file_version target version)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_file_version.c)
  file(WRITE ${out}.in
"/* Generated: the file version of ${target}. */\n\
__attribute__((visibility(\"default\"))) const char* tq_file_version(void) { return \"${version}\"; }\n")
  configure_file(${out}.in ${out} COPYONLY)
  target_sources(${target} PRIVATE ${out})
endfunction()

# Absolute paths that a test, tool or library reads at run time (fixtures,
# generated data, programs it starts) are compiled into the sources that name
# them and no others: every other object is then the same in any checkout,
# and the compiler cache shares it between a developer's tree and CI's clone.
#   tq_source_paths(<target> SOURCES <sources naming the paths> DEFINITIONS NAME="path" ...)
function(tq_source_paths target)
  cmake_parse_arguments(P "" "" "SOURCES;DEFINITIONS" ${ARGN})
  if(NOT TARGET ${target})
    return()
  endif()
  set_property(SOURCE ${P_SOURCES} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_DEFINITIONS ${P_DEFINITIONS})
endfunction()
