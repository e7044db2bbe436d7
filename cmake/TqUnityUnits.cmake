# Unity units that read the same in every checkout.
#
# CMake (before 3.32) writes unity units that include each source by its
# absolute path, so the units of two checkouts of one commit differ and the
# compiler cache, whose direct mode hashes a unit's text, must run the
# preprocessor on every unit to find its object: in a fresh clone (CI's) a
# build whose every object is cached took about six times the processor time
# of a build that found them directly. So the project writes the units
# itself, in the batches CMake would make: a target's sources in their
# order, one language a unit, at most UNITY_BUILD_BATCH_SIZE sources each,
# and every source CMake would leave alone left alone. A unit names each
# source by its path from the source root, which the unit alone finds
# through -idirafter, searched after every other folder.
#
# Called once, after every target is defined.
#   tq_write_unity_units()
function(tq_write_unity_units)
  tq_unity_targets_in(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(unity ${target} UNITY_BUILD)
    get_target_property(mode ${target} UNITY_BUILD_MODE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       AND unity AND NOT mode STREQUAL "GROUP")
      tq_write_target_unity_units(${target})
    endif()
  endforeach()
endfunction()

# The targets of <folder> and the folders below it.
function(tq_unity_targets_in folder out)
  get_directory_property(targets DIRECTORY ${folder} BUILDSYSTEM_TARGETS)
  get_directory_property(subfolders DIRECTORY ${folder} SUBDIRECTORIES)
  foreach(subfolder ${subfolders})
    tq_unity_targets_in(${subfolder} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Replaces <target>'s batched sources with its units and turns CMake's own
# unity build off for it.
function(tq_write_target_unity_units target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  get_target_property(batch_size ${target} UNITY_BUILD_BATCH_SIZE)
  if(NOT batch_size)
    set(batch_size 0)  # unset or 0: one unit a language
  endif()
  set(kept "")
  set(CXX_sources "")
  set(C_sources "")
  foreach(source ${sources})
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
    tq_unity_language(${target} "${source}" "${path}" language)
    if(language)
      list(APPEND ${language}_sources "${path}")
    else()
      list(APPEND kept "${source}")
    endif()
  endforeach()
  set(units "")
  foreach(language CXX C)
    list(REMOVE_DUPLICATES ${language}_sources)
    list(LENGTH ${language}_sources count)
    if(count EQUAL 0)
      continue()
    endif()
    set(size ${batch_size})
    if(size EQUAL 0)
      set(size ${count})
    endif()
    if(language STREQUAL "CXX")
      set(extension cpp)
    else()
      set(extension c)
    endif()
    set(unit 0)
    math(EXPR last "${count} - 1")
    foreach(first RANGE 0 ${last} ${size})
      list(SUBLIST ${language}_sources ${first} ${size} batch)
      set(text "")
      foreach(path ${batch})
        file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${path}")
        if(relative MATCHES "^\\.\\./")
          set(relative "${path}")  # outside the tree: found by its own path
        endif()
        string(APPEND text "#include \"${relative}\"\n")
      endforeach()
      set(file "${binary_dir}/${target}_unity/unit_${unit}.${extension}")
      tq_write_unity_unit("${file}" "${text}")
      list(APPEND units "${file}")
      math(EXPR unit "${unit} + 1")
    endforeach()
  endforeach()
  # Plain sources, not GENERATED ones: configuring writes them, and the
  # build's clean step must not delete them.
  if(units)
    set_source_files_properties(${units} TARGET_DIRECTORY ${target}
      PROPERTIES COMPILE_OPTIONS "-idirafter;${PROJECT_SOURCE_DIR}")
  endif()
  set_target_properties(${target} PROPERTIES SOURCES "${kept}" UNITY_BUILD OFF)
  target_sources(${target} PRIVATE ${units})
endfunction()

# The language (CXX or C) of <source> (at <path>) if CMake would batch it,
# or "" for one it would compile alone: an expression, a header or other
# file, a source with flags, definitions or folders of its own or that asks
# to stay out, or one made by the build (left alone, as its path from the
# root would not be the same in every build folder).
function(tq_unity_language target source path out)
  set(${out} "" PARENT_SCOPE)
  if(source MATCHES "\\$<")
    return()
  endif()
  get_filename_component(extension "${source}" LAST_EXT)
  if(extension MATCHES "^\\.(cpp|cc|cxx)$")
    set(language CXX)
  elseif(extension STREQUAL ".c")
    set(language C)
  else()
    return()
  endif()
  cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${path}" NORMALIZE in_build)
  if(in_build OR NOT EXISTS "${path}")
    return()
  endif()
  foreach(property SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY COMPILE_OPTIONS COMPILE_DEFINITIONS
                   COMPILE_FLAGS INCLUDE_DIRECTORIES)
    get_source_file_property(value "${path}" TARGET_DIRECTORY ${target} ${property})
    if(value)
      return()
    endif()
  endforeach()
  # CMake records the language it gave a source; one compiled as another
  # language than its name says stays alone.
  get_source_file_property(value "${path}" TARGET_DIRECTORY ${target} LANGUAGE)
  if(value AND NOT value STREQUAL language)
    return()
  endif()
  set(${out} ${language} PARENT_SCOPE)
endfunction()

# Writes a unit only when its text changed, so that configuring again
# rebuilds nothing.
function(tq_write_unity_unit path text)
  set(text "// Generated by tq_write_unity_units(): sources compiled together.\n${text}")
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${text}")
endfunction()
