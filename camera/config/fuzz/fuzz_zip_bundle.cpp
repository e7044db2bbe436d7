// Archive bytes for the memory form of zip_reader: opening may fail only
// with "Failed to open zip"; every manifest member and one name taken from
// the input are read.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tessera/log_manager.h>

#include "config/bundle/zip_reader.h"
#include "source_paths.h"

namespace {

std::vector<std::string> member_names;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tessera::log_manager::instance().set_level(spdlog::level::off);
  std::ifstream stream(std::string(TQ_DATA_DIR) + "/manifest.json");
  const auto manifest = nlohmann::json::parse(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  for (const auto& member : manifest["members"]) {
    member_names.push_back(member["path"].get<std::string>());
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    tessera::zip::zip_reader reader(std::span(data, size));
    for (const auto& name : member_names) {
      reader.read(name);
    }
    const std::size_t tail = std::min<std::size_t>(size, 24);
    reader.read(std::string(reinterpret_cast<const char*>(data + size - tail), tail));
  } catch (const std::runtime_error& error) {
    if (std::strcmp(error.what(), "Failed to open zip") != 0) {
      std::abort();
    }
  }
  return 0;
}
