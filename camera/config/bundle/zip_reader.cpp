/*
 * Serves members of a zip archive through one decoder handle, opened from a path or over memory. A
 * read takes the lock, looks in the cache, and otherwise locates, sizes, decompresses and closes
 * the member before caching it. The handle has a single current member, so the lock covers the
 * whole sequence.
 */
#include "config/bundle/zip_reader.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include <tessera/log_manager.h>

#include "config/limits.h"

namespace tessera::zip {
namespace {

constexpr std::size_t member_name_capacity = 256;
constexpr unsigned decompress_step = 8192;
constexpr int case_sensitive = 1;

[[noreturn]] void throw_open_failure() { throw std::runtime_error(open_failure); }

}  // namespace

zip_reader::zip_reader(const std::filesystem::path& archive_path)
    : handle_(unzOpen64(archive_path.c_str())) {
  if (handle_ == nullptr) {
    throw_open_failure();
  }
}

zip_reader::zip_reader(std::span<const std::uint8_t> archive)
    : memory_(std::make_unique<memory_archive>(memory_archive{{archive.data(), archive.size(), 0}})) {
  // The table points at the heap-allocated archive, so it must be filled before the open call that
  // uses it. The open callback ignores the name.
  file_functions_ = memory_archive_functions(*memory_);
  handle_ = unzOpen2("unused", &file_functions_);
  if (handle_ == nullptr) {
    throw_open_failure();
  }
}

zip_reader::~zip_reader() { unzClose(handle_); }

bundle::read_result zip_reader::read(const std::string& member_path) {
  const std::lock_guard lock(mutex_);
  if (const auto cached = cache_.find(member_path); cached != cache_.end()) {
    return {true, cached->second};
  }
  auto result = decompress(member_path);
  // Failures are not cached, so a later read of the same member tries again.
  if (result.ok) {
    cache_.emplace(member_path, result.bytes);
  }
  return result;
}

std::uint64_t zip_reader::archive_read_calls() const {
  const std::lock_guard lock(mutex_);
  return memory_ ? memory_->read_calls : 0;
}

bundle::read_result zip_reader::decompress(const std::string& member_path) {
  // The decoder compares C strings: a NUL would match a shorter name.
  if (member_path.find('\0') != std::string::npos ||
      unzLocateFile(handle_, member_path.c_str(), case_sensitive) != UNZ_OK) {
    return {};
  }
  unz_file_info64 info{};
  std::array<char, member_name_capacity> name{};
  if (unzGetCurrentFileInfo64(handle_, &info, name.data(), name.size(), nullptr, 0, nullptr, 0) != UNZ_OK) {
    return {};
  }
  // The declared size comes from the archive: never allocate more than a
  // member may hold.
  if (info.uncompressed_size > max_bundle_member_bytes) {
    log_error("bundle member {} declares {} bytes, more than the limit of {}", member_path,
              info.uncompressed_size, max_bundle_member_bytes);
    return {};
  }
  if (unzOpenCurrentFile(handle_) != UNZ_OK) {
    return {};
  }
  std::vector<std::uint8_t> bytes(info.uncompressed_size);
  std::size_t filled = 0;
  int step = 0;
  while (filled < bytes.size()) {
    // A member of 10000 bytes asks for 8192 bytes, then for 1808. An empty member skips the loop
    // and succeeds with no bytes.
    const auto wanted = static_cast<unsigned>(std::min<std::size_t>(decompress_step, bytes.size() - filled));
    step = unzReadCurrentFile(handle_, bytes.data() + filled, wanted);
    // Zero means the data ended early and a negative value is a decoder error; both leave the
    // member short, and it is rejected after the close.
    if (step <= 0) {
      break;
    }
    filled += static_cast<std::size_t>(step);
  }
  // Closing checks the CRC once the whole declared size has been read.
  const int closed = unzCloseCurrentFile(handle_);
  if (step < 0 || filled != bytes.size() || closed != UNZ_OK) {
    return {};
  }
  return {true, std::move(bytes)};
}

}  // namespace tessera::zip
