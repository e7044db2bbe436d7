#include "config/bundle/open_bundle.h"

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "config/bundle/dir_reader.h"
#include "config/bundle/zip_reader.h"

namespace tessera::bundle {
namespace {

constinit std::atomic<builtin_bundle_provider> builtin_provider{nullptr};

std::span<const std::uint8_t> builtin_archive() {
  const auto provider = builtin_provider.load(std::memory_order_acquire);
  // Without an embedded archive the reader sees no bytes and reports that it
  // cannot open the zip.
  return provider != nullptr ? provider() : std::span<const std::uint8_t>{};
}

}  // namespace

void register_builtin_bundle(builtin_bundle_provider provider) noexcept {
  builtin_provider.store(provider, std::memory_order_release);
}

std::unique_ptr<bundle_reader> open_bundle(const std::string& path) {
  if (path.empty()) {
    return std::make_unique<zip::zip_reader>(builtin_archive());
  }
  // The type is looked up without opening the path: opening a FIFO would
  // wait for a writer, a device may never end.
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (std::filesystem::is_directory(status)) {
    return std::make_unique<dir::dir_reader>(path);
  }
  if (!std::filesystem::is_regular_file(status)) {
    throw std::runtime_error(zip::open_failure);
  }
  return std::make_unique<zip::zip_reader>(std::filesystem::path(path));
}

}  // namespace tessera::bundle
