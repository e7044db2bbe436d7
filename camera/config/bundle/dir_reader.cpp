#include "config/bundle/dir_reader.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <tessera/log_manager.h>

#include "config/limits.h"

namespace tessera::dir {
namespace {

namespace fs = std::filesystem;

// Member paths come from bundle data: only plain relative paths that stay
// inside the folder are accepted.
bool is_plain_relative(const fs::path& member) {
  if (member.empty() || member.is_absolute() || member.has_root_name() || member.has_root_directory()) {
    return false;
  }
  for (const auto& part : member) {
    if (part == "..") {
      return false;
    }
  }
  return true;
}

bool lies_within(const fs::path& resolved, const fs::path& root) {
  const auto relative = resolved.lexically_relative(root);
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

}  // namespace

dir_reader::dir_reader(std::string directory) : directory_(std::move(directory)) {
  std::error_code error;
  if (!fs::is_directory(directory_, error)) {
    throw std::runtime_error("Path is not a directory path");
  }
}

bundle::read_result dir_reader::read(const std::string& member_path) {
  const fs::path member(member_path);
  // A NUL would cut the name the system sees short of the one checked here.
  if (member_path.find('\0') != std::string::npos || !is_plain_relative(member)) {
    return {};
  }
  std::error_code error;
  const auto root = fs::canonical(directory_, error);
  if (error) {
    return {};
  }
  // Symlinks are followed before the containment check.
  const auto resolved = fs::canonical(root / member, error);
  if (error || !lies_within(resolved, root) || !fs::is_regular_file(resolved, error)) {
    return {};
  }
  const auto size = fs::file_size(resolved, error);
  if (error) {
    return {};
  }
  if (size > max_bundle_member_bytes) {
    log_error("bundle member {} holds {} bytes, more than the limit of {}", member_path, size,
              max_bundle_member_bytes);
    return {};
  }
  std::ifstream stream(resolved, std::ios::in | std::ios::binary);
  if (!stream.is_open()) {
    return {};
  }
  std::vector<std::uint8_t> bytes(size);
  stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  if (stream.gcount() != static_cast<std::streamsize>(size)) {
    return {};
  }
  return {true, std::move(bytes)};
}

}  // namespace tessera::dir
