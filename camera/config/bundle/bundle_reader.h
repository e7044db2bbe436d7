#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessera::bundle {

// Result of reading one member: on failure `ok` is false and `bytes` empty.
struct read_result {
  bool ok = false;
  std::vector<std::uint8_t> bytes;
};

// A data bundle: named members addressed by relative "/"-separated paths.
class bundle_reader {
 public:
  virtual read_result read(const std::string& member_path) = 0;
  virtual ~bundle_reader() = default;

 protected:
  bundle_reader() = default;
  bundle_reader(const bundle_reader&) = default;
  bundle_reader& operator=(const bundle_reader&) = default;
};

}  // namespace tessera::bundle
