#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <zip.h>

#include "msgpack_writer.h"

namespace bundlegen {

// Writes a zip archive that two runs make byte for byte alike: members in
// the order written, deflated at one fixed level, dated 1980-01-01, without
// host-dependent fields.
class zip_writer {
 public:
  explicit zip_writer(const std::filesystem::path& path);
  ~zip_writer();
  zip_writer(const zip_writer&) = delete;
  zip_writer& operator=(const zip_writer&) = delete;

  void add(const std::string& name, const bytes& data);

  // A member whose stored CRC-32 and uncompressed size are stated by the
  // caller instead of computed: for the damaged test fixtures.
  void add_with_header(const std::string& name, const bytes& data, std::uint32_t crc, std::uint32_t declared_size);

  void close();

 private:
  void open_member(const std::string& name, bool raw);

  std::string path_;
  zipFile handle_ = nullptr;
};

std::uint32_t crc32_of(const bytes& data);

}  // namespace bundlegen
