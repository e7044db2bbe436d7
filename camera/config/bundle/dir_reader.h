#pragma once

#include <string>

#include "config/bundle/bundle_reader.h"

namespace tessera::dir {

// A bundle laid out as a directory tree. Members are read afresh every time
// and never from outside the tree.
class dir_reader final : public bundle::bundle_reader {
 public:
  // Throws std::runtime_error "Path is not a directory path".
  explicit dir_reader(std::string directory);

  bundle::read_result read(const std::string& member_path) override;

 private:
  std::string directory_;
};

}  // namespace tessera::dir
