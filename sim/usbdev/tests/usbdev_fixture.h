#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/usb_testbed.h"
#include "tq/usb/events.h"
#include "tq/usb/interface_classes.h"

// What the usbdev tests share: the program's one test bed, and a wait for
// the USB layer's own view of arrivals and departures.
namespace sim::testing {

// libusb starts once, on the first use of the USB layer, and must find the
// test bed there. A child program (see run_child) uses its parent's.
usb_testbed& testbed();
// Removes the folder of this program's test bed, if it made one, once its
// tests are done: the test bed itself lives on to the program's end.
void remove_testbed_folder();

// Device events of the USB layer, in order.
class device_watch {
 public:
  device_watch();
  tq::usb::device_event next();
  // The next event of the board at `at`, passing over the others (a board
  // unplugged just before may leave after this watch began).
  tq::usb::device_event next_at(const usb_location& at);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<tq::usb::device_event> events_;
  std::unique_ptr<tq::usb::subscription> subscription_;
};

// The path of the class's interface on the board plugged at `at`, once the
// USB layer has bound it (the driver host starts its classes first). A board
// unplugged just before may still be listed: the layer learns of departures
// on its own threads.
std::string wait_for_interface(const tq::usb::interface_class& cls, const usb_location& at);

// Returns once the USB layer no longer lists the interface `path`.
void wait_for_departure(const std::string& path);

// Unplugs the board plugged at `at`, its interface listed, and returns once
// the USB layer and its driver host have taken the departure: nothing of it
// is still on its way when the test, or the program, ends.
void unplug_and_wait(const std::string& node, const usb_location& at);

// Runs this test program again as a second process with only `test` (a
// gtest name), with `argument` in TQ_USBDEV_CHILD, and returns its exit code.
// The child sees the parent's emulated devices, under an IPC scope of its own.
// Each time the child waits for its parent (wait_for_parent), `when_waiting`
// runs here and the child then goes on.
int run_child(const std::string& test, const std::string& argument,
              const std::function<void()>& when_waiting = {});
// The argument of a child; empty in the parent.
std::string child_argument();
// In a child: stops until the parent has run its `when_waiting`.
void wait_for_parent();

}  // namespace sim::testing
