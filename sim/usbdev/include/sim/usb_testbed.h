#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tq/usb/sim_device.h"

// Simulated boards as emulated USB devices: a umockdev test bed with sysfs
// entries and /dev/bus/usb nodes whose usbdevfs requests the boards answer,
// so the USB layer's libusb backend meets them as it would real boards.
// Create the test bed before the USB layer starts (the first SetupAPI call,
// OpenNI2's initialize) with TQ_SIM unset: libusb then sees the test bed's
// devices and nothing of the machine's own bus. The process must run under
// umockdev's preload library (run_under_umockdev, which unsets TQ_SIM).
// Child processes started with the environment see the same devices.
namespace sim {

struct usb_location {
  int bus = 1;
  int port = 1;     // on the root hub: sysfs name "<bus>-<port>"
  int address = 2;  // the device number in /dev/bus/usb/<bus>/<address>
};

class usb_testbed {
 public:
  usb_testbed();
  ~usb_testbed();
  usb_testbed(const usb_testbed&) = delete;
  usb_testbed& operator=(const usb_testbed&) = delete;

  // Plugs the board (its arrival is a uevent) and returns its device node.
  std::string plug(std::shared_ptr<tq::usb::sim_device> board, usb_location at);
  // Pulls the board out: its URBs end as the kernel ends them, later
  // requests fail with ENODEV, and the removal is a uevent.
  void unplug(const std::string& node);
  // The device node lets only its owner's permission bits count: a process
  // without CAP_DAC_OVERRIDE can no longer open it (see drop_file_override).
  void deny_access(const std::string& node);
  // Gives the node back the permissions it had before deny_access, as a
  // udev rule put in place afterwards would.
  void allow_access(const std::string& node);
  // Whether an open file holds a claim on the board's interface 0.
  bool claimed(const std::string& node) const;
  // How often a process opened the board's node.
  int opens(const std::string& node) const;
  // The folder under the system's temporary folder that holds the test
  // bed's sysfs tree and device nodes; it goes with the test bed.
  std::string folder() const;
  // The descriptors on which this process hears the test bed's uevents.
  // umockdev names each one's socket file after its number, and a program
  // started from here that binds its own under the same number takes the
  // file over: this process then hears no uevent again. A program that
  // inherits these descriptors binds its own under other numbers.
  std::vector<int> uevent_descriptors() const;

 private:
  struct device;
  struct state;
  // The device node's file inside the test bed's folder.
  std::string node_file(const std::string& node) const;
  std::unique_ptr<state> state_;
};

// Re-executes the program under umockdev's preload library unless it runs
// under it already; returns only then, with TQ_SIM unset. Call it first in
// main, before any thread starts.
void run_under_umockdev(int argc, char** argv);
bool under_umockdev();

// Drops the capability that lets root open any file, for the whole process
// when called before its first thread: the permission bits of a device node
// then count as for any user.
void drop_file_override();

}  // namespace sim
