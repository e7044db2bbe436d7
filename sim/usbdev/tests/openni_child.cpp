#include "openni_child.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <cstdio>

#include "usbdev_fixture.h"

#include <OniCAPI.h>
#include "oniutil_testing/openni_session.h"

namespace sim::testing {

// Run as the second program: the argument is "<path>\n<expected text>".
TEST(usbdev_oni_child, open_through_openni) {
  const auto argument = child_argument();
  if (argument.empty()) GTEST_SKIP() << "runs as a child of the OpenNI2 tests";
  const auto split = argument.find('\n');
  const std::string path = argument.substr(0, split);
  const std::string expected = argument.substr(split + 1);
  ASSERT_NO_FATAL_FAILURE(oniutil_testing::StartOpenNI());
  bool listed = false;
  for (const auto& info : oniutil_testing::DeviceList()) listed |= ::strcasecmp(info.uri, path.c_str()) == 0;
  if (!listed) {
    oniShutdown();
    std::exit(unlisted);
  }
  OniDeviceHandle device = nullptr;
  const OniStatus status = oniDeviceOpen(path.c_str(), &device);
  const std::string said = oniGetExtendedError();
  if (status == ONI_STATUS_OK) oniDeviceClose(device);
  oniShutdown();
  if (status == ONI_STATUS_OK) std::exit(opened);
  std::fprintf(stderr, "child: %s\n", said.c_str());
  std::exit(said.find(expected) != std::string::npos ? refused_saying_why : refused_otherwise);
}

int open_through_openni_in_child(const std::string& path, const std::string& expected) {
  return run_child("usbdev_oni_child.open_through_openni", path + "\n" + expected);
}

}  // namespace sim::testing
