// An OpenNI2 application of someone else's, as small as one can be: it
// links only libOpenNI2.so.0, whichever copy the loader finds, and prints
// one line per device OpenNI2 lists, "<vendor> | <name> | <uri> | <open>",
// where <open> is "opened" when the device opened (it is closed again) or
// OpenNI2's extended error. Exits 1 with that error when OpenNI2 does not
// start or list.
#include <OniCAPI.h>

#include <cstdio>

int main() {
  if (oniInitialize(ONI_API_VERSION) != ONI_STATUS_OK) {
    std::fprintf(stderr, "oniInitialize failed: %s\n", oniGetExtendedError());
    return 1;
  }
  OniDeviceInfo* devices = nullptr;
  int count = 0;
  const bool listed = oniGetDeviceList(&devices, &count) == ONI_STATUS_OK;
  if (listed) {
    for (int i = 0; i < count; ++i) {
      OniDeviceHandle device = nullptr;
      const bool opened = oniDeviceOpen(devices[i].uri, &device) == ONI_STATUS_OK;
      std::printf("%s | %s | %s | %s\n", devices[i].vendor, devices[i].name, devices[i].uri,
                  opened ? "opened" : oniGetExtendedError());
      if (opened) oniDeviceClose(device);
    }
    oniReleaseDeviceList(devices);
  } else {
    std::fprintf(stderr, "oniGetDeviceList failed: %s\n", oniGetExtendedError());
  }
  oniShutdown();
  return listed ? 0 : 1;
}
