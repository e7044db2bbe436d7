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
#include <string>

#include <fmt/format.h>

#include "bundle_members.h"
#include "caller_bundle.h"
#include "configuration_source.h"
#include "csv_modes.h"
#include "eeprom_images.h"
#include "move_check.h"
#include "outputs.h"
#include "sim_mode_table.h"

namespace {

struct options {
  std::filesystem::path sources;
  std::filesystem::path out;
  long long epoch = 0;
  std::string commit = "unknown";
};

options parse(int argc, char** argv) {
  options parsed;
  for (int index = 1; index + 1 < argc; index += 2) {
    const std::string name = argv[index];
    const std::string value = argv[index + 1];
    if (name == "--sources") {
      parsed.sources = value;
    } else if (name == "--out") {
      parsed.out = value;
    } else if (name == "--epoch") {
      parsed.epoch = std::stoll(value);
    } else if (name == "--commit") {
      parsed.commit = value;
    } else {
      throw std::invalid_argument("unknown option " + name);
    }
  }
  if (parsed.sources.empty() || parsed.out.empty() || argc % 2 == 0) {
    throw std::invalid_argument("usage: tq_bundlegen --sources <data> --out <folder> [--epoch N] [--commit TEXT]");
  }
  return parsed;
}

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
  try {
    const auto parsed = parse(argc, argv);
    const auto source = bundlegen::load_configuration(parsed.sources / "bundle");
    const auto members = bundlegen::build_bundle_members(parsed.sources / "bundle", source, version_text(parsed));
    const auto images = bundlegen::build_eeprom_images(parsed.sources / "eeprom");
    const auto csv_modes = bundlegen::load_csv_modes(parsed.sources / bundlegen::csv_folder, source);
    const auto mode_tables = bundlegen::build_sim_mode_tables(parsed.sources / "bundle", source, csv_modes);
    bundlegen::check_move_pairs(source);
    bundlegen::write_outputs(parsed.out, source, members, images);
    bundlegen::write_sim_mode_tables(parsed.out, mode_tables);
    bundlegen::write_caller_bundle(parsed.out, csv_modes, source, members);
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "tq_bundlegen: error: " << error.what() << '\n';
    return 1;
  }
}
