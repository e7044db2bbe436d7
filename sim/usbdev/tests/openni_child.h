#pragma once

#include <string>

// A second program that opens a board through OpenNI2: this test program
// run again as a child process (see testing::run_child).
namespace sim::testing {

// What the USB layer's refusals say.
inline constexpr const char* busy_text = "in use by another process";
inline constexpr const char* permission_text = "platform/usb/udev/70-tq720-boards.rules";
inline constexpr const char* left_text = "the board has left: plug it in again";

// The child's exit code for each outcome of its open.
enum open_result { opened = 0, refused_saying_why = 1, refused_otherwise = 2, unlisted = 3 };

// Starts OpenNI2 in a child process, opens the board at `path` and closes
// it; a refusal counts as saying why when OpenNI2's extended error holds
// `expected`. A board missing from OpenNI2's device list is `unlisted`: an
// application would not see it at all.
int open_through_openni_in_child(const std::string& path, const std::string& expected);

}  // namespace sim::testing
