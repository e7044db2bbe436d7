// Both builds loaded as the VKR drivers load them, against simulated boards
// through the driver host and the USB driver.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <vector>

#include "../../kernel/tests/driver_fixture.h"
#include "devpipe_api.h"
#include "tq/scoped_working_directory.h"
#include "tq/temp_folder.h"
#include "tq/win32/module.h"

namespace {

struct library_build {
  const char* name;
  const char* path;
  const char* file_version;
  std::size_t driver;  // index into devpipe_test::driver_builds()
};

const library_build builds[] = {{"devpipe_api", TQ_DEVPIPE_API, "2.3.0.0", 0},
                                {"devpipe_api_mpsoc", TQ_DEVPIPE_API_MPSOC, "1.1.0.0", 1}};

// A staged copy of the library in its own folder, which is also the
// working directory, loaded through the loader with its entry points.
class staged_library {
 public:
  explicit staged_library(const library_build& build) : working_(folder_.path()) {
    const auto copy = folder_ / std::filesystem::path(build.path).filename();
    std::filesystem::copy_file(build.path, copy);
    module_ = tq::win32::Module::load(copy.string(), &error_);
  }
  bool loaded() const { return module_ != nullptr; }
  template <class F>
  F* entry(const char* name) const {
    return reinterpret_cast<F*>(module_->symbol(name));
  }
  std::string log_text() const {
    std::ifstream in(folder_ / "output/log.txt", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  const std::string& error() const { return error_; }

 private:
  tq::testing::temp_folder folder_{"devpipe_api"};
  tq::testing::scoped_working_directory working_;
  std::string error_;
  std::unique_ptr<tq::win32::Module> module_;
};

struct frame_sink {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::uint32_t> results;
};

void on_frame(std::uint32_t result, void* user) {
  auto* sink = static_cast<frame_sink*>(user);
  std::lock_guard lock(sink->mutex);
  sink->results.push_back(result);
  sink->arrived.notify_all();
}

struct released {
  std::vector<void*> buffers;
};

void on_release(void** buffers, std::uint64_t count, void* user) {
  auto* r = static_cast<released*>(user);
  r->buffers.insert(r->buffers.end(), buffers, buffers + count);
}

class devpipe_api_test : public ::testing::TestWithParam<library_build> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library_.loaded()) << library_.error();
    const auto& driver = devpipe_test::driver_builds()[GetParam().driver];
    sim::vkr_board_options options;
    options.width = 64;
    options.height = 8;
    options.frame_rate.reset();
    board_ = std::make_shared<sim::vkr_board>(*driver.board, options);
    path_ = devpipe_test::plug_and_wait(board_, driver.guid);
  }
  void TearDown() override {
    if (!path_.empty()) devpipe_test::unplug_and_wait(path_, devpipe_test::driver_builds()[GetParam().driver].guid);
  }

  template <class F>
  F* fn(const char* name) {
    return library_.entry<F>(name);
  }

  tq::clock::scoped_scale fast_clock_{0.01};
  staged_library library_{GetParam()};
  std::shared_ptr<sim::vkr_board> board_;
  std::string path_;
};

TEST_P(devpipe_api_test, streams_frames_into_caller_buffers_and_returns_them_at_close) {
  auto open = fn<decltype(mdevpipe_open)>("mdevpipe_open");
  auto put = fn<decltype(mdevpipe_put_frame_buffer)>("mdevpipe_put_frame_buffer");
  auto start = fn<decltype(mdevpipe_start_capture)>("mdevpipe_start_capture");
  auto stop = fn<decltype(mdevpipe_stop_capture)>("mdevpipe_stop_capture");
  auto get = fn<decltype(mdevpipe_get_frame_data)>("mdevpipe_get_frame_data");
  auto close = fn<decltype(mdevpipe_close)>("mdevpipe_close");
  auto size = fn<decltype(mdevpipe_get_frame_buffer_size)>("mdevpipe_get_frame_buffer_size");

  released back;
  ASSERT_EQ(open(0, 64 * 8, on_release, &back, 65536, 6, 0, 0), 0u);
  EXPECT_EQ(size(0), 64u * 8 * 2 + 28);
  std::vector<std::vector<std::uint8_t>> pool(4, std::vector<std::uint8_t>(size(0)));
  for (auto& buffer : pool) ASSERT_EQ(put(0, buffer.data()), 0u);

  frame_sink sink;
  ASSERT_EQ(start(0, on_frame, &sink), 0u);
  EXPECT_EQ(start(0, on_frame, &sink), 170u);
  std::uint32_t last_number = 0;
  for (int delivered = 0; delivered < 20;) {
    {
      std::unique_lock lock(sink.mutex);
      sink.arrived.wait(lock, [&] { return !sink.results.empty(); });
      ASSERT_EQ(sink.results.front(), 0u);
      sink.results.erase(sink.results.begin());
    }
    void* buffer = nullptr;
    std::uint64_t pixels = 0;
    ASSERT_EQ(get(0, &buffer, &pixels), 0u);
    EXPECT_EQ(pixels, 64u * 8);
    devpipe_frame_header header;
    std::memcpy(&header, buffer, sizeof header);
    EXPECT_EQ(std::memcmp(header.signature, "QUIL", 4), 0);
    EXPECT_EQ(header.width, 64);
    if (delivered > 0) {
      EXPECT_GT(header.frame_number, last_number);
    }
    last_number = header.frame_number;
    ASSERT_EQ(put(0, buffer), 0u);
    ++delivered;
  }
  EXPECT_EQ(stop(0), 0u);
  EXPECT_EQ(get(0, nullptr, nullptr), 21u);
  EXPECT_EQ(stop(0), 0u);
  close(0);
  std::set<void*> unique(back.buffers.begin(), back.buffers.end());
  EXPECT_EQ(back.buffers.size(), pool.size());
  EXPECT_EQ(unique.size(), pool.size());
}

TEST_P(devpipe_api_test, refuses_bad_arguments) {
  auto open = fn<decltype(mdevpipe_open)>("mdevpipe_open");
  auto put_chars = fn<decltype(mdevpipe_fx3_put_chars)>("mdevpipe_fx3_put_chars");
  auto version = fn<decltype(mdevpipe_get_firm_version)>("mdevpipe_get_firm_version");
  auto path = fn<decltype(mdevpipe_get_device_path)>("mdevpipe_get_device_path");
  auto get_version = fn<decltype(devpipe_get_version)>("devpipe_get_version");

  EXPECT_EQ(open(4, 512, nullptr, nullptr, 65536, 6, 0, 0), 87u);
  std::uint32_t firmware = 0;
  EXPECT_EQ(version(0, &firmware), 1117u);  // not open
  EXPECT_EQ(open(0, 512, nullptr, nullptr, 65000, 6, 0, 0), 87u);
  EXPECT_EQ(put_chars(0, "x", 256), 87u);
  EXPECT_EQ(put_chars(0, "x", 0), 0u);
  char text[8] = "abc";
  EXPECT_EQ(path(0, text, 0), 87u);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(path(0, text, sizeof text), 0u);
  EXPECT_STREQ(text, "");
  const char* api = nullptr;
  const char* driver = nullptr;
  EXPECT_EQ(get_version(&api, &driver), 0u);
  EXPECT_STREQ(api, GetParam().file_version);
  EXPECT_STREQ(driver, GetParam().file_version);
  EXPECT_NE(library_.log_text().find("\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(builds, devpipe_api_test, ::testing::ValuesIn(builds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
