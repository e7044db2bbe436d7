#include <gtest/gtest.h>

#include "sim/usb_testbed.h"

// Every usbdev test program runs under umockdev's preload library.
int main(int argc, char** argv) {
  sim::run_under_umockdev(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
