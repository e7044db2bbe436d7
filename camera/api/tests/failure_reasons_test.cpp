#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include <gtest/gtest.h>
#include <tessera/testing/log_capture.h>
#include <tq/fifo.h>

#include "source_paths.h"
#include "tq720.h"

namespace tessera {
namespace {

namespace fs = std::filesystem;

const fs::path data_dir = TQ_DATA_DIR;

fs::path fifo_folder() { return fs::temp_directory_path() / ("tq_api_reasons_" + std::to_string(::getpid())); }

// A bundle path that cannot start the library, and why.
struct unusable_bundle {
  const char* name;
  fs::path path;
  const char* reason;
};

// Every such path answers the caller only "failed to start enumerator"; the
// log says why, with the path, so that a wrong path can be told from a
// corrupt bundle. A FIFO among them must not block the call.
class failure_reasons : public ::testing::TestWithParam<unusable_bundle> {
 protected:
  static void SetUpTestSuite() {
    fs::create_directories(fifo_folder());
    ASSERT_EQ(::mkfifo((fifo_folder() / "bundle.zip").c_str(), 0600), 0);
  }
  static void TearDownTestSuite() { fs::remove_all(fifo_folder()); }
};

TEST_P(failure_reasons, are_logged_with_the_path) {
  const auto path = GetParam().path.string();
  testing::log_capture capture;
  tq720_error_details_t error{};
  EXPECT_FALSE(tq::testing::call_past_fifo(
      path, [&] { return tq720_initialize(nullptr, nullptr, nullptr, path.c_str(), &error); }));
  EXPECT_EQ(error.code, -1);
  EXPECT_STREQ(error.message, "failed to start enumerator");
  EXPECT_TRUE(capture.contains(spdlog::level::err, std::string("failed to start enumerator: ") + GetParam().reason +
                                                       " (data bundle \"" + path + "\")"))
      << ::testing::PrintToString(capture.texts());
}

INSTANTIATE_TEST_SUITE_P(
    tq720_initialize, failure_reasons,
    ::testing::Values(
        unusable_bundle{"missing_path", data_dir / "no_such_bundle.zip", "Failed to open zip"},
        unusable_bundle{"not_a_zip", data_dir / "bad" / "not_a_zip.bin", "Failed to open zip"},
        unusable_bundle{"truncated_zip", data_dir / "bad" / "truncated.zip", "Failed to open zip"},
        unusable_bundle{"fifo", fifo_folder() / "bundle.zip", "Failed to open zip"},
        unusable_bundle{"list_cut_short", data_dir / "bad" / "dir_truncated_list", "failed to read configuration list"},
        unusable_bundle{"list_declaring_64_mib", data_dir / "bad" / "huge_declared.zip",
                        "failed to read configuration list"},
        unusable_bundle{"folder_without_a_list", data_dir / "bad", "failed to read configuration list"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessera
