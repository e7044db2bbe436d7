/*
 * Creates cameras on simulated modules and checks both the configuration they start in and how a
 * failed creation ends. Failures come from a refused stream or from an unusable data bundle. After
 * each one the test looks at the error record, the log and the number of driver devices still
 * open. The same module is then used for a successful creation, which shows that the failure left
 * nothing behind to block it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "source_paths.h"
#include "tessera/testing/camera_fixture.h"
#include "tessera/testing/log_capture.h"
#include "tq/fifo.h"
#include "tq/temp_folder.h"

namespace tessera {
namespace {

namespace fs = std::filesystem;
using testing::camera_fixture;
using testing::error_record;

class camera_creation : public camera_fixture {};

TEST_F(camera_creation, each_family_starts_in_its_default_configuration) {
  const struct {
    const char* family;
    std::uint32_t uid;
  } cases[] = {{"tq720a", 0x0F01}, {"tq280", 0xEE01}, {"tq590a", 0x5901}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    auto* handle = create(c.family);
    ASSERT_NE(handle, nullptr);
    // The qualification is needed: inside its own initialiser the new variable `camera` already
    // hides the fixture's function of that name.
    auto& camera = camera_fixture::camera(handle);
    EXPECT_TRUE(camera.handler().has_current_configuration());
    EXPECT_EQ(camera.handler().current_uid(), c.uid);
    EXPECT_EQ(camera.default_uid(true), c.uid);
  }
}

TEST_F(camera_creation, a_refused_stream_fails_the_creation_and_leaves_the_module_usable) {
  const auto uri = plug();
  module(uri)->set_stream_faults(sim::stream_faults::refused_create());
  testing::log_capture log;
  error_record error;
  EXPECT_EQ(create_on(uri, nullptr, &error), nullptr);
  EXPECT_EQ(error.code, -1);
  EXPECT_EQ(error.text(), "failed to instantiate camera");
  EXPECT_TRUE(log.contains(spdlog::level::err, "Failed to instantiate streamer"));
  EXPECT_EQ(module(uri)->open_driver_devices(), 0);
  // Clears the fault on the same module, so the second creation differs from the first only in the
  // stream being accepted.
  module(uri)->set_stream_faults({});
  EXPECT_NE(create_on(uri, nullptr, &error), nullptr) << error.text();
}

// Bundles a user may name by mistake: each fails at once with the reason
// logged, leaves nothing open, and a good bundle still works afterwards.
TEST_F(camera_creation, a_bad_data_bundle_fails_the_creation_with_its_reason_logged) {
  tq::testing::temp_folder folder;
  const fs::path random_bytes = folder.path() / "random bytes.zip";
  {
    // The inner block closes the file, so its bytes are on disk before a camera opens it.
    std::mt19937 generator(7);
    std::ofstream out(random_bytes, std::ios::binary);
    for (int i = 0; i < 4096; ++i) out.put(static_cast<char>(generator()));
  }
  const fs::path truncated = folder.path() / "truncated.zip";
  {
    std::ifstream in(fs::path(TQ_DATA_DIR) / "builtin_bundle.zip", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // A zip archive keeps its central directory at the end, so the first half of the file has lost
    // it. The temporary stream closes at the end of this statement.
    std::ofstream(truncated, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
  }
  const fs::path no_list = folder.path() / "no list";
  fs::create_directory(no_list);
  std::ofstream(no_list / "tq280_filter_presets.json") << "{}";
  const fs::path fifo = folder.path() / "bundle fifo";
  // Opening a FIFO for reading normally waits until something opens it for writing, so a creation
  // that treated it as a plain file could hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  const auto uri = plug();
  for (const fs::path& bundle : {folder.path() / "missing.zip", random_bytes, truncated, no_list, fifo}) {
    SCOPED_TRACE(bundle);
    testing::log_capture log;
    error_record error;
    // All the bundles go through the same helper, although only the last one is the FIFO.
    const auto* made = tq::testing::call_past_fifo(fifo, [&] { return create_on(uri, bundle.c_str(), &error); });
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(error.code, -1);
    EXPECT_EQ(error.text(), "failed to instantiate camera");
    const auto lines = log.messages();
    // One error line must both start with the fixed prefix and contain the path of the bundle.
    // Other lines may be logged besides it.
    const bool reason_logged = std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
      return line.level == spdlog::level::err && line.text.find("failed to instantiate camera: ") == 0 &&
             line.text.find(bundle.string()) != std::string::npos;
    });
    EXPECT_TRUE(reason_logged);
    EXPECT_EQ(module(uri)->open_driver_devices(), 0);
  }
  // The module has been through five failed creations by now and must still accept a bundle given
  // as a folder.
  error_record error;
  EXPECT_NE(create_on(uri, (fs::path(TQ_DATA_DIR) / "bundle_dir").c_str(), &error), nullptr) << error.text();
}

}  // namespace
}  // namespace tessera
