#pragma once

#include <string>

#include "tq/fuzzed_path.h"
#include "tq/temp_folder.h"

// The fuzz input as a file in the target's own temporary folder, or the
// folder or FIFO of that name that `kind` asks for.
inline std::string WriteFuzzFile(const std::string& name, const std::string& bytes, tq::testing::path_kind kind) {
  static const tq::testing::temp_folder folder("sextant_fuzz");
  const auto path = folder / name;
  tq::testing::place(path, kind, bytes);
  return path.string();
}
