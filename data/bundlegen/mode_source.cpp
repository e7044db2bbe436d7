/*
 * Loads one mode file and makes sure its file name and sequence paths agree with its uid, name and
 * folder. load_mode reads the fields, derives the sequence file name from them and compares the
 * stated paths with the derived ones. The first mismatch throws a source_error, so a returned mode
 * has passed every check.
 */
#include "mode_source.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "source_error.h"

namespace bundlegen {
namespace {

// Sensor codes in mode file names, by module folder.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> sensor_codes{{
    {"tq720a", "T720"}, {"tq720b", "T721"}, {"tq720n", "T723"}, {"tq590a", "T590"},
    {"tq280", "T280"}, {"tq280s", "T281"}, {"tq280l", "T280"},
}};

// The folder must match exactly. Two folders share the code T280, so a code does not always lead
// back to one folder.
std::string sensor_code(const json_file& file, const std::string& family) {
  for (const auto& [folder, code] : sensor_codes) {
    if (folder == family) {
      return std::string(code);
    }
  }
  throw source_error(file.name, "(folder)", "unknown module folder \"" + family + "\"");
}

void expect_equal(const json_file& file, const std::string& field, const std::string& found,
                  const std::string& expected) {
  if (found != expected) {
    throw source_error(file.name, field, "is \"" + found + "\", expected \"" + expected + "\"");
  }
}

}  // namespace

const json& mode_source::meta() const { return require(file, file.document, "meta"); }

mode_source load_mode(const std::filesystem::path& root, const std::string& name) {
  mode_source mode;
  mode.file = load_json(root, name);
  const auto& file = mode.file;
  const auto& document = file.document;
  const std::filesystem::path path(name);
  // The family is the folder that directly holds the file: "modes/tq720a/0012_x.json" gives
  // "tq720a".
  mode.family = path.parent_path().filename().string();
  mode.uid = static_cast<std::uint32_t>(to_int32(file, require(file, document, "uid"), "uid"));
  mode.name = require_text(file, document, "name");
  // An absent field means false, but a present one must be a boolean.
  mode.take_as_stored = document.contains("take_as_stored") && require_bool(file, document, "take_as_stored");
  if (document.contains("user_frame_rate")) {
    mode.user_frame_rate = to_float(file, document.at("user_frame_rate"), "user_frame_rate");
  }
  if (document.contains("features")) {
    mode.features = to_int32_list(file, document.at("features"), "features");
  }
  if (document.contains("compatible_uids")) {
    mode.compatible_uids = to_int32_list(file, document.at("compatible_uids"), "compatible_uids");
  }
  // For folder tq720a, uid 0x12 and name "x" this gives "ID_T720_0012_x.bin". Four digits are the
  // minimum width, so a larger uid takes more.
  mode.sequence_file_name = fmt::format("ID_{}_{:04X}_{}.bin", sensor_code(file, mode.family), mode.uid, mode.name);
  // The comparison is case-sensitive, so the hex digits in the file name must be capitals.
  expect_equal(file, "(file name)", path.filename().string(), fmt::format("{:04X}_{}.json", mode.uid, mode.name));
  // The %…% parts are compared as literal text and are not replaced here.
  expect_equal(file, "start_sequence", require_text(file, document, "start_sequence"),
               mode.family + "/%ILLUMDRIVER%/%ILLUM%/" + mode.sequence_file_name);
  expect_equal(file, "stop_sequence", require_text(file, document, "stop_sequence"),
               mode.family + "/%ILLUMDRIVER%/STOP_SEQUENCE.bin");
  // An empty meta object passes; timing_of treats it as a mode without timing figures.
  if (!require(file, document, "meta").is_object() || !require(file, document, "actions").is_array()) {
    throw source_error(file.name, "meta/actions", "meta must be an object and actions a list");
  }
  return mode;
}

}  // namespace bundlegen
