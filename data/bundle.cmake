# The data bundle, included by camera/config so that its targets exist before
# the camera library is linked: the generator host tool, the generated
# bundle, EEPROM images, fixtures and manifest under <build>/data, and the
# object library that embeds the built-in archive.
include(${CMAKE_CURRENT_LIST_DIR}/embed.cmake)

set(TQ_DATA_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(TQ_DATA_DIR ${CMAKE_BINARY_DIR}/data)
set(TQ_BUNDLE_MANIFEST ${TQ_DATA_DIR}/manifest.json)

add_executable(tq_bundlegen
  ${TQ_DATA_SOURCE_DIR}/bundlegen/main.cpp
  ${TQ_DATA_SOURCE_DIR}/bundlegen/json_source.cpp
  ${TQ_DATA_SOURCE_DIR}/bundlegen/msgpack_writer.cpp
  ${TQ_DATA_SOURCE_DIR}/bundlegen/record_schema.cpp
  ${TQ_DATA_SOURCE_DIR}/bundlegen/mode_source.cpp
  ${TQ_DATA_SOURCE_DIR}/bundlegen/configuration_source.cpp
  ${TQ_DATA_SOURCE_DIR}/bundlegen/stored_records.cpp
  ${TQ_DATA_SOURCE_DIR}/bundlegen/mode_summary.cpp
  ${TQ_DATA_SOURCE_DIR}/bundlegen/bundle_members.cpp
  ${TQ_DATA_SOURCE_DIR}/bundlegen/sequence_record.cpp
  ${TQ_DATA_SOURCE_DIR}/bundlegen/sensor_maps.cpp
  ${TQ_DATA_SOURCE_DIR}/bundlegen/sequence_check.cpp
  ${TQ_DATA_SOURCE_DIR}/bundlegen/sequence_recording.cpp
  ${TQ_DATA_SOURCE_DIR}/bundlegen/move_check.cpp
  ${TQ_DATA_SOURCE_DIR}/bundlegen/sequence_files.cpp
  ${TQ_DATA_SOURCE_DIR}/bundlegen/eeprom_images.cpp
  ${TQ_DATA_SOURCE_DIR}/bundlegen/zip_writer.cpp
  ${TQ_DATA_SOURCE_DIR}/bundlegen/manifest.cpp
  ${TQ_DATA_SOURCE_DIR}/bundlegen/sim_mode_table.cpp
  ${TQ_DATA_SOURCE_DIR}/bundlegen/outputs.cpp
  ${TQ_DATA_SOURCE_DIR}/bundlegen/output_folder.cpp
  ${TQ_DATA_SOURCE_DIR}/bundlegen/test_stops.cpp)
target_link_libraries(tq_bundlegen PRIVATE
  tq720_config tq720_device sim_sensor_map sim_mode nlohmann_json::nlohmann_json tq::msgpack fmt::fmt
  PkgConfig::MINIZIP ZLIB::ZLIB tq_cli)
tq_add_test_program(tq_bundlegen)

# The generation stamp: the commit built and its time (TqCommitStamp.cmake).
include(TqCommitStamp)
set(tq_bundle_stamp ${CMAKE_CURRENT_BINARY_DIR}/bundle_commit_stamp.txt)
tq_commit_stamp(${tq_bundle_stamp} ${PROJECT_SOURCE_DIR})

file(GLOB_RECURSE tq_bundle_sources CONFIGURE_DEPENDS
  ${TQ_DATA_SOURCE_DIR}/bundle/*.json ${TQ_DATA_SOURCE_DIR}/eeprom/*.json ${TQ_DATA_SOURCE_DIR}/sensors/*.json)
# The EEPROM images, named <image>.<slave hex>.bin, declared so that other
# folders (the simulated modules) can embed them.
set(TQ_EEPROM_IMAGES)
file(GLOB tq_eeprom_sources CONFIGURE_DEPENDS ${TQ_DATA_SOURCE_DIR}/eeprom/*.json)
foreach(source ${tq_eeprom_sources})
  get_filename_component(image ${source} NAME_WE)
  file(READ ${source} text)
  string(JSON slave_count LENGTH "${text}" slaves)
  math(EXPR last "${slave_count} - 1")
  foreach(index RANGE ${last})
    string(JSON address GET "${text}" slaves ${index} address)
    string(REGEX REPLACE "^0[xX]" "" address "${address}")
    string(TOLOWER "${address}" address)
    list(APPEND TQ_EEPROM_IMAGES ${TQ_DATA_DIR}/eeprom/${image}.${address}.bin)
  endforeach()
endforeach()

# The per-mode tables of the simulated modules, one per folder of
# bundle/modes, declared like the images.
set(TQ_SIM_MODE_TABLES)
file(GLOB tq_mode_folders LIST_DIRECTORIES true CONFIGURE_DEPENDS ${TQ_DATA_SOURCE_DIR}/bundle/modes/*)
foreach(folder ${tq_mode_folders})
  if(IS_DIRECTORY ${folder})
    get_filename_component(family ${folder} NAME)
    list(APPEND TQ_SIM_MODE_TABLES ${TQ_DATA_DIR}/sim_modes/${family}.json)
  endif()
endforeach()

# The caller-style fixture, made from data/csv_modes/ beside the bundle.
target_sources(tq_bundlegen PRIVATE ${TQ_DATA_SOURCE_DIR}/bundlegen/csv_modes.cpp
  ${TQ_DATA_SOURCE_DIR}/bundlegen/caller_bundle.cpp)
file(GLOB tq_caller_sources CONFIGURE_DEPENDS ${TQ_DATA_SOURCE_DIR}/csv_modes/*)
list(APPEND tq_bundle_sources ${tq_caller_sources})

add_custom_command(
  OUTPUT ${TQ_DATA_DIR}/builtin_bundle.zip ${TQ_BUNDLE_MANIFEST}
  BYPRODUCTS ${TQ_EEPROM_IMAGES} ${TQ_SIM_MODE_TABLES}
  COMMAND sh -c "read -r epoch commit <\"$0\" && exec \"$@\" --epoch \"$epoch\" --commit \"$commit\""
          ${tq_bundle_stamp} $<TARGET_FILE:tq_bundlegen> --sources ${TQ_DATA_SOURCE_DIR} --out ${TQ_DATA_DIR}
  DEPENDS tq_bundlegen ${tq_bundle_sources} ${tq_bundle_stamp}
  COMMENT "Generating the data bundle, EEPROM images, simulated-mode tables and manifest"
  VERBATIM)
add_custom_target(tq_bundle_data DEPENDS ${TQ_DATA_DIR}/builtin_bundle.zip ${TQ_BUNDLE_MANIFEST})
# The simulated modules embed the images and tables from another folder.
set_property(GLOBAL PROPERTY TQ_EEPROM_IMAGES ${TQ_EEPROM_IMAGES})
set_property(GLOBAL PROPERTY TQ_SIM_MODE_TABLES ${TQ_SIM_MODE_TABLES})

tq_embed_binary(tq720_builtin_bundle tq_builtin_bundle ${TQ_DATA_DIR}/builtin_bundle.zip)
target_sources(tq720_builtin_bundle PRIVATE ${TQ_DATA_SOURCE_DIR}/builtin/builtin_bundle.cpp)
target_include_directories(tq720_builtin_bundle PUBLIC ${TQ_DATA_SOURCE_DIR}/builtin)
target_link_libraries(tq720_builtin_bundle PUBLIC tq720_config)
add_dependencies(tq720_builtin_bundle tq_bundle_data)
