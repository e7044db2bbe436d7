#pragma once

#include <string>

#include "tq/temp_folder.h"

// The fuzz input as a file in the target's own temporary folder.
inline std::string WriteFuzzFile(const std::string& name, const std::string& bytes) {
  static const tq::testing::temp_folder folder("sextant_fuzz");
  return folder.write(name, bytes).string();
}
