/*
 * Puts a copy of a client library into a folder, loads it, binds its C functions into a table and
 * runs it against a simulated board. A test plugs the board in SetUp, opens the device with a pool
 * of buffers and takes frames: the library's callback queues results in a sink, and the test
 * thread waits there, fetches each frame, checks it and posts the buffer again. TearDown unloads
 * the library before it unplugs the board.
 */
#include "library_fixture.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "source_paths.h"

namespace devpipe_api_test {

// One row for each build the tests run on. The number near the end is the index into
// driver_builds() that picks the matching board and driver.
const std::vector<library_build>& library_builds() {
  static const std::vector<library_build> builds = {
      {"devpipe_api", TQ_DEVPIPE_API, "2.3.0.0", "devpipe_api.ini", "VKR210", 0, false},
      {"devpipe_api_mpsoc", TQ_DEVPIPE_API_MPSOC, "1.1.0.0", "devpipe_api_mpsoc.ini", "VKR610", 1, true},
  };
  return builds;
}

std::string name_of(const ::testing::TestParamInfo<library_build>& info) { return info.param.name; }

// The ini file is written beside the copy before the load, so the library can find it from the
// start; an empty text leaves no file at all.
staged_library::staged_library(const library_build& build, const std::string& ini, bool load_now) : build_(build) {
  std::filesystem::copy_file(build.path, library_path());
  if (!ini.empty()) std::ofstream(folder_ / build.ini_file, std::ios::binary) << ini;
  if (load_now) load();
}

staged_library::~staged_library() { unload(); }

std::filesystem::path staged_library::library_path() const {
  return folder_ / std::filesystem::path(build_.path).filename();
}

template <class F>
void bind(const tq::win32::Module& module, F& slot, const char* name) {
  // A missing export fails the test without ending it, so the remaining names are still tried and
  // reported.
  slot = reinterpret_cast<F>(module.symbol(name));
  if (slot == nullptr) ADD_FAILURE() << "no export " << name;
}

bool staged_library::load() {
  // On failure the reason stays in error_, and calls() throws it when a test goes on to use the
  // library.
  module_ = tq::win32::Module::load(library_path().string(), &error_);
  if (!module_) return false;
  const auto& m = *module_;
  bind(m, api_.open, "mdevpipe_open");
  bind(m, api_.close, "mdevpipe_close");
  bind(m, api_.start_capture, "mdevpipe_start_capture");
  bind(m, api_.stop_capture, "mdevpipe_stop_capture");
  bind(m, api_.put_frame_buffer, "mdevpipe_put_frame_buffer");
  bind(m, api_.get_frame_data, "mdevpipe_get_frame_data");
  bind(m, api_.get_frame_buffer_size, "mdevpipe_get_frame_buffer_size");
  bind(m, api_.get_firm_version, "mdevpipe_get_firm_version");
  bind(m, api_.fx3_put_chars, "mdevpipe_fx3_put_chars");
  bind(m, api_.fx3_get_chars, "mdevpipe_fx3_get_chars");
  bind(m, api_.i2c_write, "mdevpipe_i2c_write");
  bind(m, api_.i2c_read, "mdevpipe_i2c_read");
  bind(m, api_.board_reset, "mdevpipe_board_reset");
  bind(m, api_.board_ping, "mdevpipe_board_ping");
  bind(m, api_.get_video_property, "mdevpipe_get_video_property");
  bind(m, api_.cancel_get_video_property, "mdevpipe_cancel_get_video_property");
  bind(m, api_.get_device_path, "mdevpipe_get_device_path");
  bind(m, api_.single_get_frame_buffer_size, "devpipe_get_frame_buffer_size");
  bind(m, api_.get_version, "devpipe_get_version");
  bind(m, api_.log_msg, "devpipe_log_msg");
  bind(m, api_.set_log_mask, "devpipe_set_log_mask");
  bind(m, api_.get_device_count, "devpipe_get_device_count");
  return true;
}

const api& staged_library::calls() const {
  if (!module_) throw std::runtime_error(error_.empty() ? "not loaded: " + library_path().string() : error_);
  return api_;
}

void staged_library::unload() {
  // The table is cleared along with the module, since its pointers lead into the unloaded code.
  module_.reset();
  api_ = {};
}

// A log file that does not exist reads as an empty text.
std::string staged_library::log_text(const std::string& name) const {
  std::ifstream in(std::filesystem::current_path() / "output" / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Hands out results oldest first. One that arrived before the call is returned at once; with none
// for ten seconds the answer is empty, so a lost callback cannot hang the test.
std::optional<std::uint32_t> frame_sink::next() {
  std::unique_lock lock(mutex);
  if (!arrived.wait_for(lock, std::chrono::seconds(10), [this] { return !results.empty(); })) return std::nullopt;
  const std::uint32_t result = results.front();
  results.erase(results.begin());
  return result;
}

void sink_frame(std::uint32_t result, void* user) {
  auto* sink = static_cast<frame_sink*>(user);
  std::lock_guard lock(sink->mutex);
  sink->results.push_back(result);
  sink->arrived.notify_all();
}

// Only notes the addresses, because the memory belongs to the test's pool. Calls are counted apart
// from buffers, as one call can hand back several.
void release_into(void** buffers, std::uint64_t count, void* user) {
  auto* released = static_cast<released_buffers*>(user);
  std::lock_guard lock(released->mutex);
  released->buffers.insert(released->buffers.end(), buffers, buffers + count);
  ++released->calls;
}

::testing::AssertionResult has_board_pattern(const void* frame, std::uint16_t width, std::uint16_t height) {
  devpipe_frame_header header;
  std::memcpy(&header, frame, sizeof header);
  if (std::memcmp(header.signature, DEVPIPE_HEADER_SIGNATURE, 4) != 0) {
    return ::testing::AssertionFailure() << "bad header";
  }
  if (header.width != width || header.height != height) {
    return ::testing::AssertionFailure() << "size " << header.width << "x" << header.height;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(frame) + sizeof header;
  // Pixel i holds i plus the frame number, cut to 16 bits: in frame 7 pixel 0 is 7, and pixel
  // 65535 would wrap to 6.
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
    std::uint16_t pixel;
    std::memcpy(&pixel, bytes + 2 * i, sizeof pixel);
    if (pixel != static_cast<std::uint16_t>(i + header.frame_number)) {
      return ::testing::AssertionFailure() << "pixel " << i << " of frame " << header.frame_number;
    }
  }
  return ::testing::AssertionSuccess();
}

// Small frames of 64 x 8, so 512 pixels or 1024 bytes of pixel data.
sim::vkr_board_options library_test::options() {
  sim::vkr_board_options options;
  options.width = 64;
  options.height = 8;
  options.frame_rate.reset();
  return options;
}

void library_test::SetUp() {
  // gtest runs TearDown even after a failure here; path_ is then still empty, so nothing gets
  // unplugged.
  ASSERT_TRUE(library_.loaded()) << library_.error();
  // The bus is one instance for the whole process, so entries of earlier tests are dropped first.
  tq::usb::sim_bus::instance().journal().clear();
  const auto& driver = devpipe_test::driver_builds()[GetParam().driver];
  board_ = std::make_shared<sim::vkr_board>(*driver.board, options());
  path_ = devpipe_test::plug_and_wait(board_, driver.guid);
}

void library_test::TearDown() {
  library_.unload();
  const auto& guid = devpipe_test::driver_builds()[GetParam().driver].guid;
  // A test may have unplugged the board itself, so the path is looked up before it is used.
  if (!path_.empty() && tq::usb::find_interface(path_)) devpipe_test::unplug_and_wait(path_, guid);
  tq::usb::sim_bus::instance().faults().clear();
}

// Opens device 0 for frames of the board's size, then posts count buffers. The buffer size is
// asked for after the open because it depends on what was opened.
void library_test::open_with_pool(std::size_t count, std::uint32_t transfer_length, std::int32_t mode) {
  const auto o = options();
  ASSERT_EQ(dp().open(0, std::uint64_t{o.width} * o.height, release_into, &released_, transfer_length, 6, mode, 0), 0u);
  // The pool is filled completely before the first address is posted: growing it later could move
  // or free memory the library holds.
  pool_.assign(count, std::vector<std::uint8_t>(dp().get_frame_buffer_size(0)));
  for (auto& buffer : pool_) ASSERT_EQ(dp().put_frame_buffer(0, buffer.data()), 0u);
}

// Returns the frame numbers in order of arrival. The list is shorter than asked for when a wait, a
// result or a fetch fails, and the test has then already been marked as failed.
std::vector<std::uint32_t> library_test::take_frames(int frames) {
  const auto o = options();
  std::vector<std::uint32_t> numbers;
  while (static_cast<int>(numbers.size()) < frames) {
    const auto result = sink_.next();
    if (!result) {
      ADD_FAILURE() << "no frame_cb call";
      break;
    }
    if (*result != 0) {
      ADD_FAILURE() << "frame_cb result " << *result;
      break;
    }
    void* buffer = nullptr;
    std::uint64_t pixels = 0;
    if (dp().get_frame_data(0, &buffer, &pixels) != 0) {
      ADD_FAILURE() << "no frame after frame_cb";
      break;
    }
    EXPECT_EQ(pixels, std::uint64_t{o.width} * o.height);
    EXPECT_TRUE(has_board_pattern(buffer, o.width, o.height));
    devpipe_frame_header header;
    std::memcpy(&header, buffer, sizeof header);
    numbers.push_back(header.frame_number);
    // Posted again only after the pattern and the header were read, since the next frame may
    // overwrite it.
    EXPECT_EQ(dp().put_frame_buffer(0, buffer), 0u);
  }
  return numbers;
}

}  // namespace devpipe_api_test
