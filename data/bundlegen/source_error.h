#pragma once

#include <stdexcept>
#include <string>

namespace bundlegen {

// A fault in the readable sources: names the file and the field so that the
// build log points at what to fix.
class source_error : public std::runtime_error {
 public:
  source_error(const std::string& file, const std::string& field, const std::string& message)
      : std::runtime_error(file + ": " + field + ": " + message) {}
};

}  // namespace bundlegen
