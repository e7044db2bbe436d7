#pragma once

#include <filesystem>
#include <fstream>

namespace tessera {

// A single file opened for byte-exact input. Other processes may keep
// reading and writing the file meanwhile.
class file_stream_reader {
 public:
  // Throws std::runtime_error "Failed to open file".
  explicit file_stream_reader(const std::filesystem::path& path);

  std::istream& stream() noexcept { return stream_; }

 private:
  std::ifstream stream_;
};

}  // namespace tessera
