#include <gtest/gtest.h>

#include "sim/usb_testbed.h"
#include "usbdev_fixture.h"

// Every usbdev test program runs under umockdev's preload library. A child
// program opens files as a user would, even when the tests run as root.
int main(int argc, char** argv) {
  sim::run_under_umockdev(argc, argv);
  if (!sim::testing::child_argument().empty()) sim::drop_file_override();
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  sim::testing::remove_testbed_folder();
  return result;
}
