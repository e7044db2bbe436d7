#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "generated_data.h"

namespace tessera {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::vector<std::uint8_t>> tree_of(const fs::path& root) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).string()] = testing::file_bytes(entry.path());
    }
  }
  return files;
}

int generate_into(const fs::path& out) {
  const std::string command = std::string("'") + TQ_BUNDLEGEN + "' --sources '" + TQ_DATA_SOURCE_DIR + "' --out '" +
                              out.string() + "' --epoch 315532800 --commit test";
  return std::system(command.c_str());
}

TEST(BundleGenerator, TwoRunsGiveIdenticalBytes) {
  const auto root = fs::temp_directory_path() / ("tq_bundlegen_twice_" + std::to_string(::getpid()));
  ASSERT_EQ(generate_into(root / "first"), 0);
  ASSERT_EQ(generate_into(root / "second"), 0);
  const auto first = tree_of(root / "first");
  const auto second = tree_of(root / "second");
  EXPECT_TRUE(first.contains("builtin_bundle.zip"));
  EXPECT_TRUE(first.contains("manifest.json"));
  EXPECT_EQ(first.size(), second.size());
  for (const auto& [path, bytes] : first) {
    EXPECT_TRUE(second.contains(path) && second.at(path) == bytes) << path;
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace tessera
