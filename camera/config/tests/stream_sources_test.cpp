/*
 * Checks the two kinds of byte source that the record readers draw from, a block of memory and an
 * open file. Both follow one rule: a read delivers all the requested bytes or returns false. The
 * memory tests also pin the position, which a failed read must leave alone.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "config/bundle/file_stream_reader.h"
#include "config/bundle/stream_read_callable.h"

namespace tessera {
namespace {

const std::vector<std::uint8_t> five{1, 2, 3, 4, 5};

TEST(MemoryBlock, ReadsExactlyTheRemainingBytesButNotOneMore) {
  // Starting at position 2 of 5 leaves three bytes, so asking for 4 must fail without copying a
  // part.
  memory_block block{five.data(), five.size(), 2};
  std::vector<std::uint8_t> buffer(4, 0xAA);
  EXPECT_FALSE(block.read(buffer.data(), 4));
  EXPECT_EQ(block.position, 2u);
  EXPECT_EQ(buffer, (std::vector<std::uint8_t>{0xAA, 0xAA, 0xAA, 0xAA}));
  EXPECT_TRUE(block.read(buffer.data(), 3));
  EXPECT_EQ(block.position, 5u);
  EXPECT_EQ(buffer[2], 5);
  // A read of zero bytes succeeds even at the end.
  EXPECT_TRUE(block.read(buffer.data(), 0));
}

TEST(MemoryBlock, PositionPastTheEndFailsWithoutWrapping) {
  // With unsigned sizes, 5 - 7 would wrap to a huge remainder, and 7 + ~0ull wraps to 6, so
  // neither sum may decide the check unguarded.
  memory_block block{five.data(), five.size(), 7};
  std::uint8_t byte = 0;
  EXPECT_FALSE(block.read(&byte, 1));
  EXPECT_FALSE(block.read(&byte, ~0ull));
  EXPECT_EQ(block.position, 7u);
}

TEST(MemoryBlockSource, CopiesKeepTheirOwnPosition) {
  auto source = memory_block_source(five);
  std::uint8_t byte = 0;
  ASSERT_TRUE(source(&byte, 1));
  // The copy starts at the current position and then advances alone, so both read the byte 2.
  auto copy = source;
  ASSERT_TRUE(copy(&byte, 1));
  EXPECT_EQ(byte, 2);
  ASSERT_TRUE(source(&byte, 1));
  EXPECT_EQ(byte, 2);
}

class FileStream : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() /
            ("tq_config_file_stream_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".bin");
    std::ofstream(path_, std::ios::binary).write("abcdef", 6);
  }
  void TearDown() override { std::filesystem::remove(path_); }
  std::filesystem::path path_;
};

TEST_F(FileStream, ReadPastTheEndOfTheFileFails) {
  file_stream_reader reader(path_);
  auto source = file_stream_source(reader.stream());
  std::array<std::uint8_t, 8> buffer{};
  EXPECT_TRUE(source(buffer.data(), 4));
  EXPECT_EQ(buffer[3], 'd');
  // Two of the six bytes are left, fewer than the three requested.
  EXPECT_FALSE(source(buffer.data(), 3));
}

TEST_F(FileStream, MissingFileCannotBeOpened) {
  try {
    file_stream_reader reader(path_.string() + ".missing");
    FAIL() << "opened a missing file";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Failed to open file");
  }
}

}  // namespace
}  // namespace tessera
