/*
 * Presents simulated boards as USB devices inside a umockdev testbed. Plugging a board creates an
 * urb_server, attaches it to the device node and then adds the sysfs entry that announces it;
 * unplugging ends the board but keeps its server, so that files still open get an answer. Devices
 * are keyed by their node path, and a server must stay alive until its node is detached.
 */
#include "sim/usb_testbed.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "urb_server.h"
#include "usb_descriptors.h"
// Last: glib's TRUE and FALSE macros.
#include <umockdev.h>

namespace sim {
namespace {

// Zero-padded, as sysfs writes USB ids: 0x4b4 becomes "04b4".
std::string hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

std::string hex2(std::uint8_t value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02x", value);
  return text;
}

// Bus and device numbers have three digits in node paths: 5 becomes "005".
std::string three_digits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", value);
  return text;
}

}  // namespace

// One plugged board. It moves from devices to departed as a whole, so its server outlives the
// unplug.
struct usb_testbed::device {
  std::string syspath;
  std::unique_ptr<usbdev::urb_server> server;
  // The node's permissions while access is denied, to give back.
  std::optional<mode_t> allowed_mode;
};

struct usb_testbed::state {
  UMockdevTestbed* testbed = nullptr;
  std::map<std::string, device> devices;  // by device node
  // Unplugged, yet still answering the files a program holds open with
  // ENODEV, as the kernel does, until the node is plugged again.
  std::map<std::string, device> departed;

  void detach(const std::string& node) {
    umockdev_testbed_detach_ioctl(testbed, node.c_str(), nullptr);
  }

  // Looks only among the plugged devices, so a node that was unplugged throws here just like one
  // that never existed.
  device& at(const std::string& node) {
    const auto found = devices.find(node);
    if (found == devices.end()) throw std::invalid_argument("usb_testbed: no device at " + node);
    return found->second;
  }
};

usb_testbed::usb_testbed() : state_(std::make_unique<state>()) {
  if (!under_umockdev()) {
    throw std::runtime_error("usb_testbed: the program does not run under umockdev's preload library");
  }
  state_->testbed = umockdev_testbed_new();
}

// The nodes are detached first, as they use the handlers the servers own. Then the servers go, and
// the testbed is released last.
usb_testbed::~usb_testbed() {
  for (auto& [node, d] : state_->devices) {
    d.server->unplug();
    state_->detach(node);
  }
  for (auto& [node, d] : state_->departed) state_->detach(node);
  state_->devices.clear();
  state_->departed.clear();
  g_object_unref(state_->testbed);
}

std::string usb_testbed::folder() const {
  gchar* root = umockdev_testbed_get_root_dir(state_->testbed);
  // The returned string belongs to the caller, so it is copied and then freed.
  std::string path = root;
  g_free(root);
  return path;
}

// For bus 1, port 2 and address 5 the device is named "1-2" and its node is /dev/bus/usb/001/005.
// The minor number in the record counts 128 devices to a bus: (1 - 1) * 128 + 5 - 1 = 4, while bus
// 2, address 3 gives 130. The descriptors are fetched first because the board is moved into the
// server.
std::string usb_testbed::plug(std::shared_ptr<tq::usb::sim_device> board, usb_location at) {
  const auto descriptors = board->descriptors();
  const std::string name = std::to_string(at.bus) + "-" + std::to_string(at.port);
  const std::string node = "/dev/bus/usb/" + three_digits(at.bus) + "/" + three_digits(at.address);
  if (state_->devices.count(node) != 0) throw std::invalid_argument("usb_testbed: " + node + " is plugged already");
  // The node may still be served for a board that left. That server is detached before it is
  // destroyed, and the node is then free for the new one.
  if (state_->departed.count(node) != 0) {
    state_->detach(node);
    state_->departed.erase(node);
  }

  device d;
  d.server = std::make_unique<usbdev::urb_server>(std::move(board), node);
  // The node answers usbdevfs before the device is announced.
  GError* error = nullptr;
  if (!umockdev_testbed_attach_ioctl(state_->testbed, node.c_str(), d.server->handler(), &error)) {
    const std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("usb_testbed: cannot attach to " + node + ": " + message);
  }
  // A recording in umockdev's text form: it alone creates the node file and
  // takes the binary descriptors, all before the arrival's uevent.
  std::string record = "P: /devices/" + name + "\nN: " + node.substr(5) + "\nE: DEVNAME=" + node +
                       "\nE: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\nE: BUSNUM=" + three_digits(at.bus) +
                       "\nE: DEVNUM=" + three_digits(at.address) + "\nE: PRODUCT=" + hex4(descriptors.vendor_id) + "/" +
                       hex4(descriptors.product_id) + "/" + hex4(descriptors.bcd_device) +
                       "\nA: busnum=" + std::to_string(at.bus) + "\nA: devnum=" + std::to_string(at.address) +
                       "\nA: dev=189:" + std::to_string((at.bus - 1) * 128 + at.address - 1) +
                       "\nA: speed=" + usbdev::sysfs_speed(descriptors.speed) +
                       "\nA: bConfigurationValue=1\nA: idVendor=" + hex4(descriptors.vendor_id) +
                       "\nA: idProduct=" + hex4(descriptors.product_id) + "\nH: descriptors=";
  // The descriptors are binary, so the record carries them as two hex digits a byte, without
  // separators.
  for (const auto byte : usbdev::sysfs_descriptors(descriptors)) record += hex2(byte);
  record += "\n";
  // A board without a serial gets no such attribute at all, in line with the string index 0 in its
  // device descriptor.
  if (!descriptors.serial.empty()) record += "A: serial=" + descriptors.serial + "\n";
  if (!umockdev_testbed_add_from_string(state_->testbed, record.c_str(), &error)) {
    const std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("usb_testbed: cannot add " + name + ": " + message);
  }
  d.syspath = "/sys/devices/" + name;
  state_->devices.emplace(node, std::move(d));
  return node;
}

// The board is ended first, so whoever reacts to the remove event already meets a device that is
// gone. The event is sent while the testbed still has the device. The entry is moved to departed
// before it is erased, since d refers into devices.
void usb_testbed::unplug(const std::string& node) {
  auto& d = state_->at(node);
  d.server->unplug();
  umockdev_testbed_uevent(state_->testbed, d.syspath.c_str(), "remove");
  umockdev_testbed_remove_device(state_->testbed, d.syspath.c_str());
  state_->departed[node] = std::move(d);
  state_->devices.erase(node);
}

void usb_testbed::deny_access(const std::string& node) {
  auto& d = state_->at(node);
  const std::string file = node_file(node);
  struct stat status {};
  // The mode is saved only on the first denial; a second one would otherwise record the 0 set
  // here. The mask drops the file type bits and keeps the permissions, such as 0644.
  if (!d.allowed_mode && ::stat(file.c_str(), &status) == 0) d.allowed_mode = status.st_mode & 07777;
  ::chmod(file.c_str(), 0);
}

void usb_testbed::allow_access(const std::string& node) {
  auto& d = state_->at(node);
  // Without an earlier denial there is nothing to restore.
  if (!d.allowed_mode) return;
  ::chmod(node_file(node).c_str(), *d.allowed_mode);
  d.allowed_mode.reset();
}

// Finds this process's sockets bound under the testbed's event path by asking each open descriptor
// for its local address. Descriptors that are not sockets fail getsockname and are skipped, and an
// unnamed socket leaves the zeroed path empty, so it does not match. If the folder cannot be
// opened, the list is empty.
std::vector<int> usb_testbed::uevent_descriptors() const {
  const std::string prefix = folder() + "/event";
  std::vector<int> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_un address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sun_family != AF_UNIX) {
      continue;
    }
    if (std::string_view(address.sun_path).starts_with(prefix)) found.push_back(fd);
  }
  return found;
}

// The node path starts with a slash, so it can be appended directly to the testbed's root.
std::string usb_testbed::node_file(const std::string& node) const { return folder() + node; }

bool usb_testbed::claimed(const std::string& node) const { return state_->at(node).server->claimed(); }

int usb_testbed::opens(const std::string& node) const { return state_->at(node).server->opens(); }

}  // namespace sim
