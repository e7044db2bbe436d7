/*
 * Checks write_binary_file against real files in a temporary folder: successful writes are read
 * back byte for byte, and refused targets are checked through the result and errno. The tests
 * clear errno before each call expected to fail, so the reason they compare cannot be left over
 * from earlier work.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <utility>

#include "device_report.h"
#include "tq/temp_folder.h"

namespace tessera {
namespace {

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr auto saved = tq::win32::file_save::saved;

class binary_file : public ::testing::Test {
 protected:
  tq::testing::temp_folder folder_{"tq720_info_file"};
};

TEST_F(binary_file, every_byte_value_round_trips_unchanged) {
  std::vector<std::uint8_t> bytes(256);
  // The index stops at 255, so the cast loses nothing. The values include 0x00, 0x0a and 0x0d,
  // which text handling could cut short or translate.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  ASSERT_EQ(write_binary_file(bytes, (folder_ / "all.bin").string()), saved);
  EXPECT_EQ(file_bytes(folder_ / "all.bin"), bytes);
}

TEST_F(binary_file, an_existing_longer_file_is_truncated) {
  // Without truncation, 97 of these 100 bytes would remain behind the three new ones.
  folder_.write("short.bin", std::string(100, 'x'));
  ASSERT_EQ(write_binary_file({1, 2, 3}, (folder_ / "short.bin").string()), saved);
  EXPECT_EQ(file_bytes(folder_ / "short.bin"), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(binary_file, an_empty_record_gives_an_empty_file) {
  ASSERT_EQ(write_binary_file({}, (folder_ / "empty.bin").string()), saved);
  EXPECT_EQ(std::filesystem::file_size(folder_ / "empty.bin"), 0u);
}

// Both fail for root too: neither a folder nor a device is replaced.
TEST_F(binary_file, a_folder_or_a_device_is_refused_with_the_reason) {
  std::filesystem::create_directory(folder_ / "folder.bin");
  errno = 0;
  EXPECT_EQ(write_binary_file({1, 2, 3}, (folder_ / "folder.bin").string()), tq::win32::file_save::not_opened);
  EXPECT_EQ(errno, EISDIR);
  errno = 0;
  // On Linux, /dev/full accepts an open and fails the write with ENOSPC. ENXIO together with
  // not_opened therefore shows that the refusal comes before any byte is written.
  EXPECT_EQ(write_binary_file(std::vector<std::uint8_t>(64, 7), "/dev/full"), tq::win32::file_save::not_opened);
  EXPECT_EQ(errno, ENXIO);
}

// Opening a FIFO for writing would wait for a reader without end.
TEST_F(binary_file, a_fifo_without_a_reader_gives_false_at_once) {
  const auto fifo = folder_ / "production.bin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // errno belongs to a thread, so it is cleared and read inside the task and handed back beside
  // the result.
  auto done = std::async(std::launch::async, [&] {
    errno = 0;
    const bool written = write_binary_file({1, 2, 3}, fifo.string()) == saved;
    return std::pair{written, errno};
  });
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "writing blocked on " << fifo;
    // A reader lets the blocked writer go on; it stays open until the write ends.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A future from std::async waits in its destructor, so a writer left blocked would hang the
    // test program instead of failing this one test.
    done.wait();
    if (reader >= 0) ::close(reader);
  }
  const auto [written, reason] = done.get();
  EXPECT_FALSE(written);
  EXPECT_EQ(reason, ENXIO);
}

}  // namespace
}  // namespace tessera
