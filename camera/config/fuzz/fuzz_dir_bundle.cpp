// A member path read by dir_reader over a small tree with a sentinel file
// beside it: reading the sentinel, by any path, is an escape and aborts. An
// input that asks for a folder or a FIFO (tq/fuzzed_path.h) first puts one
// at the rest of it, taken as a name inside the tree, and then reads that
// name: what is not a file must not read, and that input gets a tree of its
// own.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "config/bundle/dir_reader.h"
#include "tq/fuzzed_path.h"
#include "tq/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const std::string sentinel = "sentinel outside the bundle";

// The bundle with files, links in and out and a link up to the tree's root,
// and the sentinel beside it.
struct tree {
  tq::testing::temp_folder root{"tq_fuzz_dir_bundle"};
  fs::path bundle = root / "bundle";

  tree() {
    root.write("sentinel.txt", sentinel);
    root.write("bundle/a.txt", "a");
    root.write("bundle/sub/b.txt", "b");
    fs::create_symlink(bundle / "sub" / "b.txt", bundle / "link_in");
    fs::create_symlink(root / "sentinel.txt", bundle / "link_out");
    fs::create_directory_symlink(root.path(), bundle / "sub" / "up");
  }
};

// Links lead only to places inside the tree, so a name without ".." or a
// NUL (which would cut the name the system sees) stays inside it.
bool stays_inside(const std::string& name) {
  const fs::path path(name);
  if (name.empty() || name.find('\0') != std::string::npos || path.is_absolute()) {
    return false;
  }
  for (const auto& part : path) {
    if (part == "..") {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tree shared;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto kind = tq::testing::asked_kind(input);
  std::optional<tree> own;
  const tree& used = kind == tq::testing::path_kind::file ? shared : own.emplace();
  const std::string member = kind == tq::testing::path_kind::file ? input : input.substr(1);
  const bool placed =
      kind != tq::testing::path_kind::file && stays_inside(member) && tq::testing::place(used.bundle / member, kind);

  tessera::dir::dir_reader reader(used.bundle.string());
  const auto result = reader.read(member);
  if (result.ok && (placed || std::string(result.bytes.begin(), result.bytes.end()) == sentinel)) {
    std::abort();
  }
  return 0;
}
