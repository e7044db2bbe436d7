/*
 * Checks that bundle members come back the same from the built-in archive, a zip file and a
 * folder, and that unreadable or outside paths are refused. Expected sizes, checksums and the
 * damaged archives are listed in the generated manifest, so the tests follow the data. Two kinds
 * of failure are kept apart: a source that cannot be opened throws during construction, while a
 * member that cannot be read gives ok false and empty bytes.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>
#include <tessera/testing/log_capture.h>
#include <tq/fifo.h>
#include <tq/temp_folder.h>

#include "builtin_bundle.h"
#include "config/bundle/dir_reader.h"
#include "config/bundle/open_bundle.h"
#include "config/bundle/zip_reader.h"
#include "generated_data.h"

namespace tessera {
namespace {

namespace fs = std::filesystem;
using testing::data_dir;
using testing::manifest;

std::uint32_t crc32_of(const std::vector<std::uint8_t>& bytes) {
  return static_cast<std::uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

// Turns a throwing construction into text that can be compared. The fallback text matches no
// expected message, so a construction that succeeds fails the comparison; exceptions not derived
// from std::runtime_error pass through to the test framework.
std::string failure_text(const std::function<void()>& construct) {
  try {
    construct();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "(no failure)";
}

TEST(BuiltinBundle, ReadsEveryManifestMember) {
  const auto reader = bundle::open_bundle("");
  // Without this, an empty manifest would let the loop below pass with nothing read.
  ASSERT_GT(manifest()["member_count"].get<std::size_t>(), 0u);
  EXPECT_EQ(manifest()["members"].size(), manifest()["member_count"].get<std::size_t>());
  for (const auto& member : manifest()["members"]) {
    const auto path = member["path"].get<std::string>();
    const auto result = reader->read(path);
    ASSERT_TRUE(result.ok) << path;
    EXPECT_EQ(result.bytes.size(), member["size"].get<std::size_t>()) << path;
    EXPECT_EQ(crc32_of(result.bytes), member["crc32"].get<std::uint32_t>()) << path;
  }
}

TEST(BuiltinBundle, ZipFileAndDirectoryGiveTheSameBytes) {
  const auto builtin = bundle::open_bundle("");
  const auto zip_file = bundle::open_bundle((data_dir() / "builtin_bundle.zip").string());
  const auto directory = bundle::open_bundle((data_dir() / "bundle_dir").string());
  // Shows that the folder is served by the directory reader, so the comparison covers a different
  // implementation from the zip one.
  ASSERT_NE(dynamic_cast<dir::dir_reader*>(directory.get()), nullptr);
  for (const auto& member : manifest()["members"]) {
    const auto path = member["path"].get<std::string>();
    const auto expected = builtin->read(path);
    EXPECT_EQ(zip_file->read(path).bytes, expected.bytes) << path;
    EXPECT_EQ(directory->read(path).bytes, expected.bytes) << path;
  }
}

TEST(BuiltinBundle, IsReadInPlaceAndEachMemberDecompressedOnce) {
  zip::zip_reader reader(bundle::builtin_bundle());
  const auto first = reader.read("configurations.bin");
  // The count must stand still for the repeated member and rise for a new one. The last check
  // shows that the counter does move, which gives the equality before it its meaning.
  const auto reads_after_first = reader.archive_read_calls();
  const auto second = reader.read("configurations.bin");
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(second.bytes, first.bytes);
  EXPECT_EQ(reader.archive_read_calls(), reads_after_first);
  EXPECT_TRUE(reader.read("production.bin").ok);
  EXPECT_GT(reader.archive_read_calls(), reads_after_first);
}

TEST(BundleReaders, MissingFolderAndCaseDifferingMembersAreNotFound) {
  const auto zip_file = bundle::open_bundle((data_dir() / "builtin_bundle.zip").string());
  const auto directory = bundle::open_bundle((data_dir() / "bundle_dir").string());
  for (auto* reader : {zip_file.get(), directory.get()}) {
    // The last name is 18 characters, a zero byte and 4 more, 23 in all. A reader that passed it
    // on as a C string would see configurations.bin and find it.
    for (const auto& path : std::vector<std::string>{"Configurations.bin", "CONFIGURATIONS.BIN", "missing.bin",
                                                     "tq720a", "tq720a/", "", std::string("configurations.bin\0.txt", 23)}) {
      const auto result = reader->read(path);
      EXPECT_FALSE(result.ok) << path;
      EXPECT_TRUE(result.bytes.empty()) << path;
    }
  }
}

TEST(BundleReaders, ConstructionFailures) {
  EXPECT_EQ(failure_text([] { bundle::open_bundle((data_dir() / "bad" / "not_a_zip.bin").string()); }),
            "Failed to open zip");
  // A path that does not exist is handled as a zip, so it fails with the zip reader's message and
  // not the directory reader's.
  EXPECT_EQ(failure_text([] { bundle::open_bundle((data_dir() / "no_such_bundle.zip").string()); }),
            "Failed to open zip");
  EXPECT_EQ(failure_text([] { zip::zip_reader reader(std::span<const std::uint8_t>{}); }), "Failed to open zip");
  EXPECT_EQ(failure_text([] { dir::dir_reader reader((data_dir() / "manifest.json").string()); }),
            "Path is not a directory path");
}

TEST(MemoryArchive, SeekFromTheEndWithOffsetZeroReachesTheSize) {
  const std::vector<std::uint8_t> bytes(10, 0);
  zip::memory_archive archive{{bytes.data(), bytes.size(), 0}};
  auto functions = zip::memory_archive_functions(archive);
  // Position 10 in a 10-byte archive is one past the last byte: seeking there succeeds, but the
  // read that follows returns 0 bytes and sets the error state.
  EXPECT_EQ(functions.zseek_file(functions.opaque, &archive, 0, ZLIB_FILEFUNC_SEEK_END), 0);
  EXPECT_EQ(functions.ztell_file(functions.opaque, &archive), 10);
  std::uint8_t byte = 0;
  EXPECT_EQ(functions.zread_file(functions.opaque, &archive, &byte, 1), 0u);
  EXPECT_NE(functions.zerror_file(functions.opaque, &archive), 0);
  EXPECT_EQ(functions.zwrite_file(functions.opaque, &archive, &byte, 1), 0u);
  // After moving back to 4, a one-byte read works, the error state is clear and the position is 5,
  // so reading past the end does not spoil the archive for later reads.
  functions.zseek_file(functions.opaque, &archive, 4, ZLIB_FILEFUNC_SEEK_SET);
  EXPECT_EQ(functions.zread_file(functions.opaque, &archive, &byte, 1), 1u);
  EXPECT_EQ(functions.zerror_file(functions.opaque, &archive), 0);
  EXPECT_EQ(functions.ztell_file(functions.opaque, &archive), 5);
}

// Damaged archives either refuse to open or refuse the damaged member; the
// huge declaration is refused before anything is allocated for it.
TEST(BadZips, FailCleanly) {
  testing::log_capture log;
  for (const auto& fixture : manifest()["bad_zips"]) {
    const auto file = fixture["file"].get<std::string>();
    zip::zip_reader reader(data_dir() / file);
    const auto result = reader.read(fixture["member"].get<std::string>());
    EXPECT_FALSE(result.ok) << file;
    EXPECT_TRUE(result.bytes.empty()) << file;
    // Another member of the same archive still reads, so the refusal is confined to the damaged
    // one.
    EXPECT_TRUE(reader.read("production.bin").ok) << file;
  }
  EXPECT_EQ(failure_text([] { zip::zip_reader reader(data_dir() / "bad" / "truncated.zip"); }), "Failed to open zip");
  const auto truncated = testing::file_bytes(data_dir() / "bad" / "truncated.zip");
  EXPECT_EQ(failure_text([&] { zip::zip_reader reader(truncated); }), "Failed to open zip");
  // The declared 67108864 bytes are 64 MiB, four times the limit of 16 MiB.
  EXPECT_TRUE(log.contains(spdlog::level::err,
                           "bundle member configurations.bin declares 67108864 bytes, more than the limit of 16777216"));
}

class DirectoryContainment : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "bundle" / "a" / "b");
    write(root_ / "bundle" / "a" / "b" / "member.bin", "inside");
    write(root_ / "secret.txt", "outside");
    // link_out resolves to the file beside the bundle folder and link_in to a member within it, so
    // a reader has to judge the resolved target and not the link itself.
    fs::create_symlink(root_ / "secret.txt", root_ / "bundle" / "link_out");
    fs::create_symlink(root_ / "bundle" / "a" / "b" / "member.bin", root_ / "bundle" / "link_in");
  }

  static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

  tq::testing::temp_folder temp_{"tq_config_containment"};
  const fs::path root_ = temp_.path();
};

TEST_F(DirectoryContainment, OnlyMembersInsideTheFolderRead) {
  dir::dir_reader reader((root_ / "bundle").string());
  const auto inside = reader.read("a/b/member.bin");
  ASSERT_TRUE(inside.ok);
  EXPECT_EQ(std::string(inside.bytes.begin(), inside.bytes.end()), "inside");
  EXPECT_TRUE(reader.read("link_in").ok);
  EXPECT_TRUE(reader.read("a/./b/member.bin").ok);
  // From a/b, two steps up reach the bundle folder and the third leaves it. The explicit lengths
  // 11 and 15 keep the zero bytes in the strings: cut at the zero, they would read as link_out and
  // as the readable a/b/member.bin.
  for (const auto& path : {std::string("../secret.txt"), (root_ / "secret.txt").string(), std::string("a/../../secret.txt"),
                           std::string("link_out"), std::string("a/b/../../../secret.txt"), std::string("a\\..\\..\\secret.txt"),
                           std::string("link_out\0/x", 11), std::string("a/b/member.bin\0", 15)}) {
    const auto result = reader.read(path);
    EXPECT_FALSE(result.ok) << path;
    EXPECT_TRUE(result.bytes.empty()) << path;
  }
}

// Paths that name neither a folder nor a regular file: a FIFO would block an
// open until a writer comes, so each is opened on its own thread and a hang
// shows as a failure.
class SpecialFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tq_config_special_" + std::to_string(::getpid()));
    fs::create_directories(root_);
    ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto path = (root_ / "socket").string();
    // The address is zero-filled, so a path shorter than sun_path stays zero-terminated after the
    // copy. A temporary directory with too long a name fails here and is not cut off.
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  }
  void TearDown() override {
    // TearDown runs even when an assertion ended SetUp early, and the descriptor may then still be
    // -1.
    if (socket_ >= 0) {
      ::close(socket_);
    }
    fs::remove_all(root_);
  }

  fs::path root_;
  int socket_ = -1;
};

TEST_F(SpecialFiles, AreRefusedAtOnceWithoutBeingOpened) {
  for (const auto& path : {root_ / "fifo", root_ / "socket", fs::path("/dev/null"), fs::path("/dev/zero")}) {
    SCOPED_TRACE(path);
    // None of these paths is a folder, so each is expected to fail with the zip message. The outer
    // lambda copies path because the call runs on a thread of its own.
    EXPECT_EQ(tq::testing::call_past_fifo(
                  path, [path] { return failure_text([&] { bundle::open_bundle(path.string()); }); }),
              "Failed to open zip");
  }
}

}  // namespace
}  // namespace tessera
