#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../../kernel/tests/driver_fixture.h"
#include "devpipe_api.h"
#include "tq/scoped_working_directory.h"
#include "tq/temp_folder.h"
#include "tq/win32/module.h"

// The client library as a VKR driver uses it: a staged copy (the library
// and its own ini in a temporary folder that is also the working
// directory), loaded by path, entry points taken by name.
namespace devpipe_api_test {

struct library_build {
  const char* name;
  const char* path;  // the built library
  const char* file_version;
  const char* ini_file;
  const char* ini_section;
  std::size_t driver;  // index into devpipe_test::driver_builds()
  bool mpsoc;
};

const std::vector<library_build>& library_builds();
std::string name_of(const ::testing::TestParamInfo<library_build>& info);

// The exports, taken by name from the loaded module.
struct api {
  decltype(&mdevpipe_open) open;
  decltype(&mdevpipe_close) close;
  decltype(&mdevpipe_start_capture) start_capture;
  decltype(&mdevpipe_stop_capture) stop_capture;
  decltype(&mdevpipe_put_frame_buffer) put_frame_buffer;
  decltype(&mdevpipe_get_frame_data) get_frame_data;
  decltype(&mdevpipe_get_frame_buffer_size) get_frame_buffer_size;
  decltype(&mdevpipe_get_firm_version) get_firm_version;
  decltype(&mdevpipe_fx3_put_chars) fx3_put_chars;
  decltype(&mdevpipe_fx3_get_chars) fx3_get_chars;
  decltype(&mdevpipe_i2c_write) i2c_write;
  decltype(&mdevpipe_i2c_read) i2c_read;
  decltype(&mdevpipe_board_reset) board_reset;
  decltype(&mdevpipe_board_ping) board_ping;
  decltype(&mdevpipe_get_video_property) get_video_property;
  decltype(&mdevpipe_cancel_get_video_property) cancel_get_video_property;
  decltype(&mdevpipe_get_device_path) get_device_path;
  decltype(&devpipe_get_frame_buffer_size) single_get_frame_buffer_size;
  decltype(&devpipe_get_version) get_version;
  decltype(&devpipe_log_msg) log_msg;
  decltype(&devpipe_set_log_mask) set_log_mask;
  decltype(&devpipe_get_device_count) get_device_count;
};

class staged_library {
 public:
  // Stages the library with `ini` (none when empty) beside it; `load`
  // false stages only.
  explicit staged_library(const library_build& build, const std::string& ini = {}, bool load = true);
  ~staged_library();

  bool load();
  void unload();
  bool loaded() const { return module_ != nullptr; }
  const std::string& error() const { return error_; }
  // The exports; throws with the loader's answer when nothing is loaded,
  // so that a test ends with that message instead of calling address 0.
  const api& calls() const;
  const std::filesystem::path& folder() const { return folder_.path(); }
  std::filesystem::path library_path() const;
  // The text of output/<name> under the working directory.
  std::string log_text(const std::string& name = "log.txt") const;

 private:
  const library_build& build_;
  tq::testing::temp_folder folder_{"devpipe api"};
  tq::testing::scoped_working_directory working_{folder_.path()};
  std::unique_ptr<tq::win32::Module> module_;
  std::string error_;
  api api_{};
};

// Results handed to frame_cb, for a test thread to wait on.
struct frame_sink {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::uint32_t> results;
  // Waits for the next result (nullopt after 10 s of real time: a hang).
  std::optional<std::uint32_t> next();
};
void sink_frame(std::uint32_t result, void* user);

struct released_buffers {
  std::mutex mutex;
  std::vector<void*> buffers;
  int calls = 0;
};
void release_into(void** buffers, std::uint64_t count, void* user);

// True when `frame` holds the board's test pattern for its frame number.
::testing::AssertionResult has_board_pattern(const void* frame, std::uint16_t width, std::uint16_t height);

// A loaded library and one board of its class on the bus.
class library_test : public ::testing::TestWithParam<library_build> {
 protected:
  void SetUp() override;
  void TearDown() override;
  virtual sim::vkr_board_options options();

  const api& dp() const { return library_.calls(); }
  // Opens index 0 for the board's frames and posts `count` buffers.
  void open_with_pool(std::size_t count, std::uint32_t transfer_length = 65536, std::int32_t mode = 0);
  // Takes `frames` frames through frame_cb, checking each against the
  // pattern and re-posting it; returns their frame numbers.
  std::vector<std::uint32_t> take_frames(int frames);

  tq::clock::scoped_scale fast_clock_{0.01};
  staged_library library_{GetParam()};
  std::shared_ptr<sim::vkr_board> board_;
  std::string path_;
  std::vector<std::vector<std::uint8_t>> pool_;
  released_buffers released_;
  frame_sink sink_;
};

}  // namespace devpipe_api_test
