#pragma once

#include <functional>
#include <string>

#include "board_kinds.h"

// A second program that opens a board through OpenNI2: this test program
// run again as a child process (see testing::run_child).
namespace sim::testing {

// What the USB layer's refusals say.
inline constexpr const char* busy_text = "in use by another process";
inline constexpr const char* permission_text = "platform/usb/udev/70-tq720-boards.rules";
inline constexpr const char* left_text = "the board has left: plug it in again";
// OpenNI2's own refusal of a board no longer in its device list.
inline constexpr const char* unlisted_text = "Couldn't open device";

// The second program's exit code: `used` when, refused at first, it opened
// the board once free and went on as an application does (the kind's icf in
// the icf list, loaded by that name, frames); otherwise the step that failed.
// A refusal says why when OpenNI2's extended error holds the text expected;
// a board missing from OpenNI2's device list is `unlisted`: an application
// would not see it at all.
enum child_result {
  used = 0,
  refused_saying_why = 1,
  refused_otherwise = 2,
  unlisted = 3,
  not_refused = 4,  // an open succeeded where a refusal was due
  icf_not_listed = 5,
  icf_not_loaded_by_name = 6,
  no_frames = 7,
};

// What the second program expects of its two opens.
struct second_program {
  std::string path;
  const board_kind* kind;
  // Held in the first refusal's extended error.
  std::string refused_saying;
  // Empty: the open once free succeeds; otherwise held in its refusal.
  std::string refused_once_free_saying = {};
  // Whether `free_board` also unplugs the board: the second open then waits
  // until the driver saw it leave (OpenNI2 drops it from its list when the
  // driver follows hot plug).
  bool unplugged_once_free = false;
};

// Starts OpenNI2 in a child process, which lists the boards and opens the
// board while it cannot be used; once `free_board` has run here it opens it
// again in the same OpenNI2 session and goes on past the open.
int use_once_free_in_child(const second_program& program, const std::function<void()>& free_board);

}  // namespace sim::testing
