#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <unzip.h>

#include "config/bundle/bundle_reader.h"
#include "config/bundle/memory_archive.h"

namespace tessera::zip {

// What every archive that cannot be opened answers.
inline constexpr const char* open_failure = "Failed to open zip";

// A bundle held in a zip archive, from a file or from memory. Each member is
// decompressed at most once; later reads copy from the cache.
class zip_reader final : public bundle::bundle_reader {
 public:
  // Both throw std::runtime_error `open_failure`.
  explicit zip_reader(const std::filesystem::path& archive_path);
  explicit zip_reader(std::span<const std::uint8_t> archive);
  ~zip_reader() override;

  zip_reader(const zip_reader&) = delete;
  zip_reader& operator=(const zip_reader&) = delete;

  bundle::read_result read(const std::string& member_path) override;

  // Reads the decoder made from the memory archive so far (0 for a file);
  // shows that cached members are not decompressed again.
  std::uint64_t archive_read_calls() const;

 private:
  bundle::read_result decompress(const std::string& member_path);

  zlib_filefunc_def file_functions_{};
  std::unique_ptr<memory_archive> memory_;
  unzFile handle_ = nullptr;
  std::unordered_map<std::string, std::vector<std::uint8_t>> cache_;
  mutable std::mutex mutex_;
};

}  // namespace tessera::zip
