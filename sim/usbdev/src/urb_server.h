#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tq/usb/sim_device.h"
#include "tq/usb/usb_device.h"

// umockdev's types, declared without glib's headers, whose TRUE and FALSE
// macros the Windows types of the USB layer cannot live beside.
using gboolean = int;
using gpointer = void*;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

// The usbdevfs side of one emulated device: answers the ioctls libusb sends
// on the device node (claims, URBs, reaps, discards, clear halt) with the
// simulated board behind it, as the kernel would for a real board.
namespace sim::usbdev {

struct urb;

class urb_server {
 public:
  // `name` is what the bus's journal and faults call the board.
  urb_server(std::shared_ptr<tq::usb::sim_device> board, const std::string& name);
  ~urb_server();
  urb_server(const urb_server&) = delete;
  urb_server& operator=(const urb_server&) = delete;

  // The handler to attach to the device node.
  UMockdevIoctlBase* handler() const { return handler_; }
  // The board left: URBs in flight end as the kernel ends them (-ESHUTDOWN)
  // and every later request fails with ENODEV.
  void unplug();
  // Open files that hold a claim on interface 0 (one per claiming process).
  bool claimed() const;
  int opens() const { return opens_; }

 private:
  static gboolean on_ioctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);
  static void on_connected(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);
  static void on_vanished(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);
  void forget(UMockdevIoctlClient* client);
  bool discarded(const urb& u) const;

  // Each answers one request; the result and errno go back to the client.
  void answer(UMockdevIoctlClient* client, unsigned long request, UMockdevIoctlData* arg);
  int claim(UMockdevIoctlClient* client, UMockdevIoctlData* arg, std::size_t offset);
  int release(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  int submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  int reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  int discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  int clear_halt(UMockdevIoctlData* arg);

  void run_control(const std::shared_ptr<urb>& u);
  void run_bulk_out(const std::shared_ptr<urb>& u);
  void finish(const std::shared_ptr<urb>& u, int status, std::size_t transferred);
  // One at a time, in submission order, off umockdev's thread.
  void post(std::function<void()> work);
  void serve_posted();

  std::shared_ptr<tq::usb::sim_device> board_;
  tq::usb::device_descriptors descriptors_;
  std::shared_ptr<tq::usb::device_handle> handle_;
  UMockdevIoctlBase* handler_;

  mutable std::mutex mutex_;
  std::condition_variable posted_changed_;
  std::deque<std::function<void()>> posted_;
  bool stopping_ = false;
  bool gone_ = false;
  std::map<unsigned, UMockdevIoctlClient*> claims_;
  std::vector<std::shared_ptr<urb>> flying_;
  std::thread worker_;
  std::atomic<int> opens_{0};
};

}  // namespace sim::usbdev
