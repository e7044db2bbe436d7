// A member path read by dir_reader over a small tree with a sentinel file
// beside it: reading the sentinel, by any path, is an escape and aborts.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/bundle/dir_reader.h"

namespace {

namespace fs = std::filesystem;

fs::path root;
std::string sentinel;

void remove_tree() { fs::remove_all(root); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  root = fs::temp_directory_path() / ("tq_fuzz_dir_bundle_" + std::to_string(::getpid()));
  sentinel = "sentinel outside the bundle " + std::to_string(::getpid());
  fs::create_directories(root / "bundle" / "sub");
  std::ofstream(root / "sentinel.txt") << sentinel;
  std::ofstream(root / "bundle" / "a.txt") << "a";
  std::ofstream(root / "bundle" / "sub" / "b.txt") << "b";
  fs::create_symlink(root / "bundle" / "sub" / "b.txt", root / "bundle" / "link_in");
  fs::create_symlink(root / "sentinel.txt", root / "bundle" / "link_out");
  fs::create_directory_symlink(root, root / "bundle" / "sub" / "up");
  std::atexit(remove_tree);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessera::dir::dir_reader reader((root / "bundle").string());
  const auto result = reader.read(std::string(reinterpret_cast<const char*>(data), size));
  if (result.ok && std::string(result.bytes.begin(), result.bytes.end()) == sentinel) {
    std::abort();
  }
  return 0;
}
