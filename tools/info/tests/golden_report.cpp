/*
 * Builds the text and bytes the tool's tests compare against, from data files and not from the
 * report code itself. Manifest lookups lead to an image's record entry, whose offset and size cut
 * the record out of the EEPROM file. The block builder takes both records as arguments, so a test
 * can pass a calibration that is not in the image.
 */
#include "golden_report.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "source_paths.h"

namespace tessera::testing {
namespace {

const nlohmann::json& manifest() {
  // Parsed once, on first use, and kept until the program ends, so the references and pointers the
  // lookups below return into it stay valid.
  static const nlohmann::json document =
      nlohmann::json::parse(std::ifstream(std::string(TQ_DATA_DIR) + "/manifest.json"));
  return document;
}

const nlohmann::json& image_entry(const std::string& image) {
  for (const auto& entry : manifest().at("eeprom_images")) {
    if (entry.at("image") == image) return entry;
  }
  throw std::invalid_argument("no EEPROM image " + image + " in the manifest");
}

// Looks only in the image's first slave. A kind it lacks gives nullptr, whereas an unknown image
// throws from image_entry.
const nlohmann::json* record_entry(const std::string& image, const std::string& kind) {
  for (const auto& record : image_entry(image).at("slaves").at(0).at("records")) {
    if (record.at("kind") == kind) return &record;
  }
  return nullptr;
}

const nlohmann::json& manifest_mode(std::uint32_t uid) {
  for (const auto& mode : manifest().at("configuration_list").at("modes")) {
    if (mode.at("uid").get<std::uint32_t>() == uid) return mode;
  }
  throw std::invalid_argument("no mode " + std::to_string(uid) + " in the manifest");
}

std::string dump(const bytes& data) {
  std::string text = "\t";
  // Two digits, a space and the terminating zero fill the four characters exactly.
  char value[4];
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::snprintf(value, sizeof value, "%02x ", data[i]);
    text += value;
    // The tab of the next line is written along with the line end, so 32 bytes finish with a line
    // holding only a tab, and no bytes give a tab and a line end.
    if (i % 16 == 15) text += "\n\t";
  }
  return text + "\n";
}

}  // namespace

bytes image_record(const std::string& image, const std::string& kind) {
  const auto* record = record_entry(image, kind);
  if (record == nullptr) return {};
  const auto file = image_entry(image).at("slaves").at(0).at("file").get<std::string>();
  std::ifstream in(std::string(TQ_DATA_DIR) + "/" + file, std::ios::binary);
  const bytes rom{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto offset = record->at("offset").get<std::size_t>();
  const auto size = record->at("size").get<std::size_t>();
  // A record may end exactly at the end of the file. The check must precede the iterators below,
  // which would otherwise point outside the buffer.
  if (offset + size > rom.size()) throw std::out_of_range("record beyond the EEPROM file of " + image);
  return {rom.begin() + static_cast<std::ptrdiff_t>(offset), rom.begin() + static_cast<std::ptrdiff_t>(offset + size)};
}

std::string image_serial(const std::string& image) {
  return record_entry(image, "production")->at("serial_number").get<std::string>();
}

int image_prv(const std::string& image) {
  // The manifest leaves the PRV out; the image's description holds it.
  const auto description =
      nlohmann::json::parse(std::ifstream(std::string(TQ_DATA_SOURCE_DIR) + "/eeprom/" + image + ".json"));
  for (const auto& record : description.at("slaves").at(0).at("records")) {
    if (record.at("kind") == "production") return record.at("prv_number").get<int>();
  }
  throw std::invalid_argument("no production record in " + image);
}

std::string expected_block(const std::string& uri, const std::string& image, const std::vector<listed_mode>& modes,
                           const bytes& production, const bytes& calibration) {
  std::ostringstream out;
  out << "--------------------------\nDevice info:\n\n"
      << "\tvid: 0x7e2b\n\tpid: 0xc57\n\trevision: 0\n\tprv: " << image_prv(image) << "\n"
      << "\tserial number: \"" << image_serial(image) << "\"\n"
      << "\tcontrol path: \"" << uri << "\"\n\tstream path: \"" << uri << "\"\n"
      << "\nFirmware:\n\n\tVersion: 2.3\n\tBus width: 2 bits\n"
      << "\nAvailable configurations:\n\n";
  for (const auto& mode : modes) {
    // The manifest supplies just the name; range, resolution and frame rate are the caller's
    // literal text, so no number formatting is repeated here.
    const auto& listed = manifest_mode(mode.uid);
    char uid[16];
    // Hexadecimal without padding: 0x0F01 appears as 0xf01.
    std::snprintf(uid, sizeof uid, "%x", mode.uid);
    out << "\tuid: 0x" << uid << "\n\tname: \"" << listed.at("name").get<std::string>() << "\"\n"
        << "\tunambiguous_range: " << mode.range << "\n\tresolution: " << mode.resolution << "\n"
        << "\tnominal framerate: " << mode.frame_rate << "\n\n";
  }
  out << "\nProduction data:\n\n" << dump(production) << "binary production data written to 'production.bin'\n"
      << "\nCalibration data:\n\n" << dump(calibration) << "binary calibration data written to 'calibration.bin'\n"
      << "--------------------------\n";
  return out.str();
}

std::string tool_lines(const std::string& output) {
  std::istringstream in(output);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    // Filtering goes by how a line begins, so a tool line starting with either prefix would be
    // lost too.
    if (line.starts_with("[") || line.starts_with("Sensor software_id")) continue;
    // Each kept line gets a line end, even if the output's last one had none.
    kept += line + "\n";
  }
  return kept;
}

}  // namespace tessera::testing
