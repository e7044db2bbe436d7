/*
 * Turns the usbdevfs ioctls of a client into calls on a simulated board and hands the results back
 * as completed URBs. A request enters through on_ioctl and answer; a submitted URB joins flying_,
 * runs either as a read on the bus or as work posted to the worker thread, is marked done by
 * finish, and leaves when the client reaps it. The mutex guards the claims, the URB list, the work
 * queue and the gone and stopping flags. It is released before calls into the bus or the board
 * handle, because a transfer that ends comes back through finish, which takes the same mutex.
 */
#include "urb_server.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tq/usb/sim_bus.h"
#include "usb_descriptors.h"
// Last: glib's TRUE and FALSE macros.
#include <umockdev.h>

namespace sim::usbdev {

// One submitted URB: its memory as umockdev resolved it from the client,
// written back to the client when it is reaped.
struct urb {
  // Null once the client's file has closed; such a URB can no longer be reaped and is dropped when
  // it ends.
  UMockdevIoctlClient* client = nullptr;
  UMockdevIoctlData* data = nullptr;
  UMockdevIoctlData* buffer = nullptr;
  // Set by a discard while the transfer may still be running; finish then reports -ENOENT whatever
  // the outcome was.
  bool discarded = false;
  bool done = false;

  urb() = default;
  urb(const urb&) = delete;
  urb& operator=(const urb&) = delete;
  // Either pointer can still be null here, when submit gave up after resolving only part of the
  // request.
  ~urb() {
    if (buffer != nullptr) g_object_unref(buffer);
    if (data != nullptr) g_object_unref(data);
  }
  usbdevfs_urb& view() const { return *reinterpret_cast<usbdevfs_urb*>(data->data); }
  // Bit 7 of the endpoint address gives the direction: 0x81 is a read, 0x02 a write. Control URBs
  // are excluded because their direction stands in the setup packet.
  bool is_read() const { return view().type != USBDEVFS_URB_TYPE_CONTROL && (view().endpoint & 0x80) != 0; }
  std::span<std::uint8_t> bytes() const {
    return {buffer->data, static_cast<std::size_t>(std::max(0, view().buffer_length))};
  }
};

namespace {

using tq::usb::transfer_status;

// Gives the negative errno that goes into the status field of a URB. A cancelled transfer maps to
// -ENOENT, the same value finish writes for a discarded one. Statuses without a case of their own
// become -EPROTO.
int urb_status_of(transfer_status status) {
  switch (status) {
    case transfer_status::ok:
      return 0;
    case transfer_status::stall:
      return -EPIPE;
    case transfer_status::no_device:
      return -ESHUTDOWN;
    case transfer_status::cancelled:
      return -ENOENT;
    case transfer_status::timeout:
      return -ETIMEDOUT;
    default:
      return -EPROTO;
  }
}

// A pointer-sized argument resolved to what it points at.
UMockdevIoctlData* resolve(UMockdevIoctlData* arg, std::size_t size) {
  return umockdev_ioctl_data_resolve(arg, 0, size, nullptr);
}

// As a kernel over an xHCI controller answers: a bulk transfer of any
// length goes as one URB, so a short packet ends it where the board ended
// it. (Bulk continuation, the split into URBs the kernel would end together
// at a short packet, is not offered: each URB here is a read of its own.)
constexpr std::uint32_t capabilities = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_SCATTER_GATHER |
                                       USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;

}  // namespace

// board_ is declared before descriptors_, so it is already set when the descriptors are read from
// it. The bus handle is opened before the signals are connected and the worker starts, as both
// lead to code that uses it.
urb_server::urb_server(std::shared_ptr<tq::usb::sim_device> board, const std::string& name)
    : board_(std::move(board)), descriptors_(board_->descriptors()), handler_(umockdev_ioctl_base_new()) {
  handle_ = tq::usb::sim_bus::instance().open_off_bus(board_, name);
  g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&urb_server::on_ioctl), this);
  g_signal_connect(handler_, "client-connected", G_CALLBACK(&urb_server::on_connected), this);
  g_signal_connect(handler_, "client-vanished", G_CALLBACK(&urb_server::on_vanished), this);
  worker_ = std::thread([this] { serve_posted(); });
}

// The order matters: unplugging ends what is in flight, then the worker empties its queue and is
// joined, and only then is the handle it uses released. The handler may be referenced elsewhere
// too, so its signals are cut from this object before the reference is given up.
urb_server::~urb_server() {
  unplug();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  posted_changed_.notify_all();
  worker_.join();
  g_signal_handlers_disconnect_by_data(handler_, this);
  handle_.reset();
  g_object_unref(handler_);
}

void urb_server::unplug() {
  {
    std::lock_guard lock(mutex_);
    // A second call does nothing, so the destructor can follow an explicit unplug.
    if (gone_) return;
    gone_ = true;
  }
  // Reads in flight end with no_device on the bus's reader thread.
  tq::usb::sim_bus::instance().end_off_bus(board_);
}

bool urb_server::claimed() const {
  std::lock_guard lock(mutex_);
  return !claims_.empty();
}

gboolean urb_server::on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
  static_cast<urb_server*>(self)->answer(client, umockdev_ioctl_client_get_request(client),
                                         umockdev_ioctl_client_get_arg(client));
  // Tells umockdev that the ioctl has been handled; answer completes it with the result in each
  // case.
  return 1;
}

void urb_server::on_connected(UMockdevIoctlBase*, UMockdevIoctlClient*, gpointer self) {
  ++static_cast<urb_server*>(self)->opens_;
}

void urb_server::on_vanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
  static_cast<urb_server*>(self)->forget(client);
}

void urb_server::forget(UMockdevIoctlClient* client) {
  // A closed file (or an ended process) lets go of its claims and URBs, as
  // the kernel's usbdevfs release does.
  std::vector<std::uint8_t> reads;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(claims_, [&](const auto& claim) { return claim.second == client; });
    // A URB still running cannot be removed yet, since its transfer uses the buffer. It only loses
    // its client, and finish erases it later; those already done go at once.
    for (auto& u : flying_) {
      if (u->client != client) continue;
      u->client = nullptr;
      if (!u->done && u->is_read()) reads.push_back(u->view().endpoint);
    }
    std::erase_if(flying_, [](const auto& u) { return u->client == nullptr && u->done; });
  }
  // Done after the lock is released, because a read that ends goes through finish, which needs the
  // mutex.
  for (const auto endpoint : reads) handle_->cancel_reads(endpoint);
}

// Dispatches one request and completes it. Requests that need the board get -ENODEV after an
// unplug, while reaps, discards and releases still go through, so a client can collect the URBs
// that the unplug ended.
void urb_server::answer(UMockdevIoctlClient* client, unsigned long request, UMockdevIoctlData* arg) {
  bool gone;
  {
    std::lock_guard lock(mutex_);
    gone = gone_;
  }
  int result = 0;
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES:
      if (auto* caps = resolve(arg, sizeof(std::uint32_t))) {
        std::memcpy(caps->data, &capabilities, sizeof capabilities);
        g_object_unref(caps);
      }
      break;
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
      result = reap(client, arg);
      break;
    case USBDEVFS_SUBMITURB:
      result = gone ? -ENODEV : submit(client, arg);
      break;
    case USBDEVFS_DISCARDURB:
      result = discard(client, arg);
      break;
    case USBDEVFS_CLAIMINTERFACE:
      result = gone ? -ENODEV : claim(client, arg, 0);
      break;
    case USBDEVFS_DISCONNECT_CLAIM:
      result = gone ? -ENODEV : claim(client, arg, offsetof(usbdevfs_disconnect_claim, interface));
      break;
    case USBDEVFS_RELEASEINTERFACE:
      result = release(client, arg);
      break;
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
      result = gone ? -ENODEV : clear_halt(arg);
      break;
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_RESET:
      result = gone ? -ENODEV : 0;
      break;
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL:
      result = gone ? -ENODEV : -ENODATA;  // no kernel driver holds the interface
      break;
    default:
      result = -ENOTTY;
      break;
  }
  // The methods return a negative errno, but the client expects the return value and errno apart:
  // -EBUSY becomes -1 with errno EBUSY.
  if (result < 0) {
    umockdev_ioctl_client_complete(client, -1, -result);
  } else {
    umockdev_ioctl_client_complete(client, result, 0);
  }
}

// Serves two requests whose argument holds the interface number at different places, hence the
// offset; just enough bytes to reach the end of that number are resolved. Only interface 0 exists.
// Claiming again from the same client succeeds, while another client gets -EBUSY until the holder
// releases it or vanishes.
int urb_server::claim(UMockdevIoctlClient* client, UMockdevIoctlData* arg, std::size_t offset) {
  auto* number = umockdev_ioctl_data_resolve(arg, 0, offset + sizeof(unsigned), nullptr);
  if (number == nullptr) return -EFAULT;
  unsigned interface = 0;
  std::memcpy(&interface, number->data + offset, sizeof interface);
  g_object_unref(number);
  if (interface != 0) return -ENOENT;
  std::lock_guard lock(mutex_);
  const auto held = claims_.find(interface);
  if (held != claims_.end() && held->second != client) return -EBUSY;
  claims_[interface] = client;
  return 0;
}

int urb_server::release(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  auto* number = resolve(arg, sizeof(unsigned));
  if (number == nullptr) return -EFAULT;
  unsigned interface = 0;
  std::memcpy(&interface, number->data, sizeof interface);
  g_object_unref(number);
  std::lock_guard lock(mutex_);
  const auto held = claims_.find(interface);
  // Only the client that holds the claim can give it up.
  if (held == claims_.end() || held->second != client) return -EINVAL;
  claims_.erase(held);
  return 0;
}

int urb_server::clear_halt(UMockdevIoctlData* arg) {
  auto* number = resolve(arg, sizeof(unsigned));
  if (number == nullptr) return -EFAULT;
  unsigned endpoint = 0;
  std::memcpy(&endpoint, number->data, sizeof endpoint);
  g_object_unref(number);
  const auto status = handle_->reset_pipe(static_cast<std::uint8_t>(endpoint));
  return status == transfer_status::ok ? 0 : urb_status_of(status);
}

// Checks the URB, lists it in flying_ and starts it. A return of 0 means only that it was
// accepted; its outcome arrives through reap. The shared pointer captured by the callback or the
// posted work keeps the client's resolved memory alive until the transfer has ended.
int urb_server::submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  auto u = std::make_shared<urb>();
  u->client = client;
  u->data = resolve(arg, sizeof(usbdevfs_urb));
  if (u->data == nullptr) return -EFAULT;
  const usbdevfs_urb& view = u->view();
  if (view.buffer_length < 0) return -EINVAL;
  u->buffer = umockdev_ioctl_data_resolve(u->data, offsetof(usbdevfs_urb, buffer),
                                          static_cast<std::size_t>(view.buffer_length), nullptr);
  if (u->buffer == nullptr) return -EFAULT;
  // run_control reads the 8 setup bytes without a check of its own, so shorter control URBs are
  // refused here.
  if (view.type == USBDEVFS_URB_TYPE_CONTROL && view.buffer_length < 8) return -EINVAL;
  if (view.type != USBDEVFS_URB_TYPE_CONTROL && view.type != USBDEVFS_URB_TYPE_BULK &&
      view.type != USBDEVFS_URB_TYPE_INTERRUPT) {
    return -EINVAL;
  }
  {
    std::lock_guard lock(mutex_);
    // Listed before it starts, so that a transfer that ends at once is already there to be reaped
    // or discarded.
    flying_.push_back(u);
  }
  if (view.type == USBDEVFS_URB_TYPE_CONTROL) {
    post([this, u] { run_control(u); });
  } else if (!u->is_read()) {
    post([this, u] { run_bulk_out(u); });
  } else {
    const auto status = handle_->submit_read(view.endpoint, u->bytes(), [this, u](tq::usb::transfer_result result) {
      finish(u, urb_status_of(result.status), result.transferred);
    });
    // A read the bus refuses has been accepted as a URB all the same, so the error is reported as
    // its status and not as the result of the ioctl.
    if (status != transfer_status::ok) finish(u, urb_status_of(status), 0);
  }
  return 0;
}

bool urb_server::discarded(const urb& u) const {
  std::lock_guard lock(mutex_);
  return u.discarded || u.client == nullptr;
}

void urb_server::run_control(const std::shared_ptr<urb>& u) {
  // A URB discarded or orphaned while it waited in the queue ends here without reaching the board.
  if (discarded(*u)) return finish(u, -ENOENT, 0);
  const auto bytes = u->bytes();
  // The 16-bit setup fields come low byte first: bytes 0x12 0x01 at positions 6 and 7 give a
  // length of 0x0112.
  tq::usb::setup_packet setup{bytes[0], bytes[1], static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8),
                              static_cast<std::uint16_t>(bytes[4] | bytes[5] << 8),
                              static_cast<std::uint16_t>(bytes[6] | bytes[7] << 8)};
  // The data stage follows the setup packet and is bounded by both the requested length and the
  // buffer. With a 26-byte URB and a requested length of 255, the stage is 18 bytes.
  const auto stage = bytes.subspan(8, std::min<std::size_t>(setup.length, bytes.size() - 8));
  // Standard device requests are the device's USB core's, not the board's.
  if ((setup.request_type & 0x60) == 0 && setup.request == 0x06) {
    const auto descriptor = get_descriptor(descriptors_, setup.value);
    // An unknown descriptor is answered as a stall.
    if (!descriptor) return finish(u, -EPIPE, 0);
    // A host may ask for fewer bytes than the descriptor has, as when it reads the first 9 bytes
    // of a configuration to learn its total length.
    const std::size_t length = std::min(descriptor->size(), stage.size());
    std::copy_n(descriptor->begin(), length, stage.begin());
    return finish(u, 0, length);
  }
  if ((setup.request_type & 0x60) == 0 && setup.request == 0x01 && setup.request_type == 0x02) {
    // CLEAR_FEATURE(ENDPOINT_HALT)
    return finish(u, urb_status_of(handle_->reset_pipe(static_cast<std::uint8_t>(setup.index))), 0);
  }
  // Other standard requests succeed with no data and are not passed on. Class and vendor requests,
  // such as type 0xC0, have a nonzero value under the 0x60 mask and go to the board.
  if ((setup.request_type & 0x60) == 0) return finish(u, 0, 0);
  const auto result = handle_->control(setup, stage, tq::clock::duration::zero());
  finish(u, urb_status_of(result.status), result.transferred);
}

void urb_server::run_bulk_out(const std::shared_ptr<urb>& u) {
  if (discarded(*u)) return finish(u, -ENOENT, 0);
  const auto result = handle_->transfer(u->view().endpoint, u->bytes(), tq::clock::duration::zero());
  finish(u, urb_status_of(result.status), result.transferred);
}

// Ends a URB once; later calls for the same one change nothing. The client's memory is written
// only while the client is still there, and the URB then stays in flying_ until it is reaped.
void urb_server::finish(const std::shared_ptr<urb>& u, int status, std::size_t transferred) {
  std::lock_guard lock(mutex_);
  if (u->done) return;
  u->done = true;
  if (u->client == nullptr) {
    std::erase(flying_, u);
    return;
  }
  usbdevfs_urb& view = u->view();
  view.status = u->discarded ? -ENOENT : status;
  view.actual_length = static_cast<int>(transferred);
}

// Takes the client's first finished URB in submission order, so one that is still running does not
// hold back a later one: with A running and B done, B is returned. Finished URBs are handed out
// even after an unplug, and -ENODEV comes only when none is left.
int urb_server::reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  std::shared_ptr<urb> reaped;
  {
    std::lock_guard lock(mutex_);
    const auto found =
        std::find_if(flying_.begin(), flying_.end(), [&](const auto& u) { return u->client == client && u->done; });
    if (found == flying_.end()) return gone_ ? -ENODEV : -EAGAIN;
    reaped = *found;
    flying_.erase(found);
  }
  auto* location = resolve(arg, sizeof(void*));
  if (location == nullptr) return -EFAULT;
  // The client receives the address of its own usbdevfs_urb, by which it recognises the transfer.
  umockdev_ioctl_data_set_ptr(location, 0, reaped->data);
  g_object_unref(location);
  return 0;
}

int urb_server::discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  // Here the argument is itself the address of the URB in the client's memory, so it is compared
  // with the addresses of the URBs in flight and not resolved.
  gulong address = 0;
  std::memcpy(&address, arg->data, std::min<std::size_t>(sizeof address, static_cast<std::size_t>(arg->data_len)));
  std::uint8_t endpoint = 0;
  bool read = false;
  {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(flying_.begin(), flying_.end(), [&](const auto& u) {
      return u->client == client && u->data->client_addr == address;
    });
    // A URB that has ended can only be reaped, so discarding it fails.
    if (found == flying_.end() || (*found)->done) return -EINVAL;
    (*found)->discarded = true;
    endpoint = (*found)->view().endpoint;
    read = (*found)->is_read();
  }
  // A read ends with cancelled on the bus's reader thread; control and OUT
  // transfers end when the board has answered them.
  if (read) handle_->cancel_reads(endpoint);
  return 0;
}

void urb_server::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(work));
  }
  posted_changed_.notify_all();
}

void urb_server::serve_posted() {
  std::unique_lock lock(mutex_);
  while (true) {
    // Stopping alone does not end the loop: with two items queued when stopping_ is set, both
    // still run, and the thread returns once the queue is empty.
    posted_changed_.wait(lock, [this] { return stopping_ || !posted_.empty(); });
    if (posted_.empty()) return;
    auto work = std::move(posted_.front());
    posted_.pop_front();
    // The work runs unlocked, since it calls finish, which takes the mutex, and since other
    // threads must be able to post meanwhile.
    lock.unlock();
    work();
    lock.lock();
  }
}

}  // namespace sim::usbdev
