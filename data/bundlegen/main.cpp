// tq_bundlegen: turns the readable sources under data/ into the built-in data
// bundle (zip and directory form), the simulated modules' EEPROM images and
// per-mode tables, the damaged fixtures and the manifest the tests check
// everything against.
//
//   tq_bundlegen --sources <data folder> --out <output folder>
//                [--epoch <seconds>] [--commit <text>]
#include <ctime>
#include <exception>
#include <iostream>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "bundle_members.h"
#include "caller_bundle.h"
#include "configuration_source.h"
#include "csv_modes.h"
#include "eeprom_images.h"
#include "move_check.h"
#include "output_folder.h"
#include "outputs.h"
#include "sim_mode_table.h"
#include "tq/cli/tool.h"

namespace {

constexpr tq::cli::tool kTool{
    "tq_bundlegen",
    "usage: tq_bundlegen --sources <data folder> --out <output folder> [--epoch <seconds>] [--commit <text>]\n"
    "  Writes the data bundle, the simulated modules' EEPROM images and mode tables, the fixtures and the\n"
    "  manifest that the build and the tests use.\n"};

// An empty path means the option was not given. The epoch and commit have defaults, so only the
// two folders are mandatory.
struct options {
  std::filesystem::path sources;
  std::filesystem::path out;
  long long epoch = 0;
  std::string commit = "unknown";
};

// False after the usage error, whose status is in `status`.
bool parse(int argc, char** argv, options& parsed, int& status) {
  // Arguments come as name and value pairs, hence the step of two. A repeated option replaces the
  // earlier value. The name is checked before the value, so an unknown last argument is reported
  // as unexpected and not as lacking a value.
  for (int index = 1; index < argc; index += 2) {
    const std::string name = argv[index];
    if (name != "--sources" && name != "--out" && name != "--epoch" && name != "--commit") {
      status = tq::cli::unexpected_argument(kTool, name);
      return false;
    }
    if (index + 1 == argc) {
      status = tq::cli::usage_error(kTool, "option " + name + " needs a value");
      return false;
    }
    const char* value = argv[index + 1];
    // The name is one of the four by now, so the last two branches are reached only for --epoch:
    // one for a number from 0 up, the other for text that is refused.
    if (name == "--sources") {
      parsed.sources = value;
    } else if (name == "--out") {
      parsed.out = value;
    } else if (name == "--commit") {
      parsed.commit = value;
    } else if (const auto epoch = tq::cli::whole_number(value, 0, std::numeric_limits<long long>::max())) {
      parsed.epoch = *epoch;
    } else {
      status = tq::cli::bad_value(kTool, name, value);
      return false;
    }
  }
  if (parsed.sources.empty() || parsed.out.empty()) {
    status = tq::cli::usage_error(kTool);
    return false;
  }
  return true;
}

// The time comes from --epoch and not from the clock, so equal options give equal text. It is
// broken down as UTC to agree with the literal Z; epoch 0 gives "generated 1970-01-01T00:00:00Z".
std::string version_text(const options& parsed) {
  const std::time_t stamp = static_cast<std::time_t>(parsed.epoch);
  std::tm utc{};
  gmtime_r(&stamp, &utc);
  char date[32] = {};
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return fmt::format("generated {}\ncommit {}\n", date, parsed.commit);
}

}  // namespace

int main(int argc, char** argv) {
  // This has to run before parse, which would refuse a help or version option as an unexpected
  // argument.
  if (const auto answered = tq::cli::answer_help_or_version(kTool, argc, argv)) return *answered;
  options parsed;
  int status = 0;
  if (!parse(argc, argv, parsed, status)) return status;
  try {
    // Everything is loaded, built and checked before replace_output is called, so an exception
    // from any of these steps ends the run before the output step starts. The configuration comes
    // first because the members, the mode tables and the move check depend on it.
    const auto source = bundlegen::load_configuration(parsed.sources / "bundle");
    const auto members = bundlegen::build_bundle_members(parsed.sources / "bundle", source, version_text(parsed));
    const auto images = bundlegen::build_eeprom_images(parsed.sources / "eeprom");
    const auto csv_modes = bundlegen::load_csv_modes(parsed.sources / bundlegen::csv_folder, source);
    const auto mode_tables = bundlegen::build_sim_mode_tables(parsed.sources / "bundle", source, csv_modes);
    bundlegen::check_move_pairs(source);
    // The writers get the staging folder handed to the callback, not parsed.out, so new outputs
    // should be written below `staging` as well.
    bundlegen::replace_output(parsed.out, [&](const std::filesystem::path& staging) {
      bundlegen::write_outputs(staging, source, members, images);
      bundlegen::write_sim_mode_tables(staging, mode_tables);
      bundlegen::write_caller_bundle(staging, csv_modes, source, members);
    });
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "tq_bundlegen: error: " << error.what() << '\n';
    return 1;
  }
}
