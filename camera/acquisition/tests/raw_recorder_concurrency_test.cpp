#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <thread>

#include "acquisition/raw_recorder.h"
#include "recording_folder.h"

namespace tessera::testing {
namespace {

constexpr std::size_t kConcurrentPartSize = 8;
constexpr int kParts = 3000;

class raw_recorder_concurrency : public recording_folder {};

// The control thread switches buffered recording on and off and asks whether
// it is still being written while the reading thread records every part.
TEST_F(raw_recorder_concurrency, buffered_recording_switched_while_parts_flow) {
  raw_recorder recorder(kConcurrentPartSize);
  bool on = true;
  recorder.set_raw_data_writing(on, true, 6699);
  std::atomic<bool> reading{true};
  std::atomic<bool> first_recorded{false};
  std::thread reader([&] {
    file_bytes part(kConcurrentPartSize);
    for (int n = 0; n < kParts; ++n) {
      part.assign(kConcurrentPartSize, static_cast<std::uint8_t>(n));
      recorder.record_part(part.data());
      first_recorded = true;
    }
    reading = false;
  });
  // The switching starts once the first part went in while recording was on.
  while (!first_recorded) std::this_thread::yield();
  while (reading) {
    for (int poll = 0; poll < 100 && reading; ++poll) {
      recorder.is_writing_raw_data();
      std::this_thread::yield();
    }
    on = !on;
    recorder.set_raw_data_writing(on, true, 6699);
  }
  reader.join();
  recorder.stop();
  EXPECT_FALSE(recorder.is_writing_raw_data());
  EXPECT_FALSE(names().empty()) << "the first part is recorded at least";

  for (const auto& name : names()) {
    const file_bytes content = read_file(name);
    ASSERT_EQ(content.size(), kConcurrentPartSize) << name;
    EXPECT_EQ(content, file_bytes(kConcurrentPartSize, content[0])) << name << " holds one whole part";
  }
}

}  // namespace
}  // namespace tessera::testing
