#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Before OpenNI2's headers, whose TRUE and FALSE macros would break the
// platform layer's constants of those names.
#include "board_kinds.h"
#include "openni_child.h"
#include "sim/kite_board.h"
#include "tq/usb/fileapi.h"
#include "usbdev_fixture.h"

#include <OniCAPI.h>
#include "oniutil_testing/openni_session.h"
#include "openni_reports.h"

// Why a board could not be opened, as an application sees it through
// OpenNI2: every driver puts the USB layer's one line into its log and into
// OpenNI2's extended error.
namespace sim {
namespace {

using testing::busy_text;
using testing::left_text;
using testing::permission_text;
using testing::refused_saying_why;
using testing::testbed;
using testing::used;

// The board's interface held open by this process, as another program
// holding the board would, until destroyed.
class held_board {
 public:
  explicit held_board(const std::string& path)
      : handle_(tq::win32::CreateFileA(path.c_str(), tq::win32::GENERIC_READ | tq::win32::GENERIC_WRITE, 0, nullptr,
                                       tq::win32::OPEN_EXISTING,
                                       tq::win32::FILE_ATTRIBUTE_NORMAL | tq::win32::FILE_FLAG_OVERLAPPED, nullptr)) {
    EXPECT_NE(handle_, tq::win32::INVALID_HANDLE_VALUE) << path;
  }
  ~held_board() {
    if (handle_ != tq::win32::INVALID_HANDLE_VALUE) tq::win32::CloseHandle(handle_);
  }
  held_board(const held_board&) = delete;
  held_board& operator=(const held_board&) = delete;

 private:
  tq::win32::HANDLE handle_;
};

struct plugged_board {
  std::string node;
  std::string path;
  usb_location at;
};

class usbdev_open_failure : public ::testing::TestWithParam<testing::board_kind> {
 protected:
  void SetUp() override {
    const auto board = plug_board();
    node_ = board.node;
    path_ = board.path;
    at_ = board.at;
  }
  void TearDown() override {
    if (plugged_) testing::unplug_and_wait(node_, at_);
  }

  // A board of the kind, on a port of its own.
  static plugged_board plug_board() {
    static int plugs = 0;
    ++plugs;
    const auto board = GetParam().make("OF-" + std::to_string(plugs));
    const usb_location at{4, plugs, 10 + plugs};
    const std::string node = testbed().plug(board, at);
    return {node, testing::wait_for_interface(testing::class_of(*board), at), at};
  }

  std::string node_;
  std::string path_;
  usb_location at_;
  bool plugged_ = true;
};

// The second program lists the boards while it cannot open this one, and
// opens it again once free: it then serves as if it had been free at the
// listing (icf list, icf by name, frames).
TEST_P(usbdev_open_failure, a_board_busy_in_another_process_is_refused_saying_so_and_used_once_free) {
  std::optional<held_board> held(std::in_place, path_);
  EXPECT_EQ(testing::use_once_free_in_child({path_, &GetParam(), busy_text}, [&] { held.reset(); }), used);
}

TEST_P(usbdev_open_failure, a_board_without_permission_is_refused_naming_the_udev_rule_and_used_once_allowed) {
  testbed().deny_access(node_);
  EXPECT_EQ(testing::use_once_free_in_child({path_, &GetParam(), permission_text},
                                            [&] { testbed().allow_access(node_); }),
            used);
}

// A board the listing could not open, let go and then unplugged: its open
// says that it left, not why the listing's open failed.
TEST_P(usbdev_open_failure, a_board_refused_at_the_listing_that_then_left_is_refused_saying_it_left) {
  std::optional<held_board> held;
  const struct {
    const char* said_at_listing;
    std::function<void(const plugged_board&)> refuse;
    std::function<void(const plugged_board&)> let_go;
  } refusals[] = {
      {busy_text, [&](const plugged_board& board) { held.emplace(board.path); },
       [&](const plugged_board&) { held.reset(); }},
      {permission_text, [](const plugged_board& board) { testbed().deny_access(board.node); },
       [](const plugged_board& board) { testbed().allow_access(board.node); }},
  };
  for (const auto& refusal : refusals) {
    const auto board = plug_board();
    refusal.refuse(board);
    const testing::second_program program{board.path, &GetParam(), refusal.said_at_listing,
                                          GetParam().lists_at_start ? left_text : testing::unlisted_text, true};
    EXPECT_EQ(testing::use_once_free_in_child(program,
                                              [&] {
                                                refusal.let_go(board);
                                                testing::unplug_and_wait(board.node, board.at);
                                              }),
              refused_saying_why)
        << refusal.said_at_listing;
  }
}

// A KITE board's kind is read at its open when the listing could not read
// it: a kind the driver does not serve is refused there, named.
TEST(usbdev_kite_kind_at_open, a_board_of_a_kind_the_driver_does_not_serve_is_refused_naming_the_kind) {
  struct refusal {
    std::uint8_t kind;
    const char* said;
  };
  const refusal refusals[] = {
      {kite_kind::mini, "KiteDriver: KITE-mini is not suuported device"},
      {0xFF, "KiteDriver: Failed to get board type name: BoardType=[0xFF]"},
  };
  const auto& kite = *std::find_if(testing::board_kinds().begin(), testing::board_kinds().end(),
                                   [](const testing::board_kind& kind) { return kind.name == "KITE"; });
  int port = 0;
  for (const auto& [kind, said] : refusals) {
    kite_board_options options;
    options.serial = "KIND-" + std::to_string(kind);
    options.kind = kind;
    const auto board = std::make_shared<kite_board>(options);
    const usb_location at{8, ++port, 20 + port};
    const std::string node = testbed().plug(board, at);
    const std::string path = testing::wait_for_interface(testing::class_of(*board), at);
    std::optional<held_board> held(std::in_place, path);
    EXPECT_EQ(testing::use_once_free_in_child({path, &kite, busy_text, said}, [&] { held.reset(); }),
              refused_saying_why)
        << said;
    held.reset();
    testing::unplug_and_wait(node, at);
  }
}

TEST_P(usbdev_open_failure, a_board_that_left_after_the_listing_is_refused_saying_so) {
  ASSERT_NO_FATAL_FAILURE(oniutil_testing::StartOpenNI());
  std::optional<testing::openni_reports> reports(std::in_place, path_);
  testing::unplug_and_wait(node_, at_);
  plugged_ = false;
  // A driver that follows hot-plug drops the board from OpenNI2's list, and
  // OpenNI2 refuses it itself; the report reaches OpenNI2 before it shuts
  // down (both at once are an open fault of the VKR610 driver: a hang).
  if (!GetParam().lists_at_start) reports->wait_for(1, 0);
  OniDeviceHandle device = nullptr;
  EXPECT_NE(oniDeviceOpen(path_.c_str(), &device), ONI_STATUS_OK);
  const std::string said = oniGetExtendedError();
  if (GetParam().lists_at_start) {
    EXPECT_NE(said.find(left_text), std::string::npos) << said;
  }
  reports.reset();
  oniShutdown();
}

INSTANTIATE_TEST_SUITE_P(drivers, usbdev_open_failure, ::testing::ValuesIn(testing::board_kinds()),
                         testing::kind_name);

}  // namespace
}  // namespace sim
