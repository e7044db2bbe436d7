/*
 * Reads a board's descriptors through libusb, opens the board and carries its transfers. A
 * libusb_usb_device keeps what it read at construction, and its open_handle claims interface 0 and
 * returns a libusb_handle. Control and plain transfers block the caller, while reads from
 * submit_read end later in finished, on the thread that handles libusb's events. The handle and
 * its reads in flight share ownership of the opened device and of the set of pending transfers, so
 * a read can end after its handle is gone.
 */
#include "libusb_device.h"

#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "libusb_status.h"

namespace tq::usb {
namespace {

// libusb takes 0 as no time limit, so a positive duration below one millisecond must not round
// down to it: 300 us casts to 0 and becomes 1, while 2.7 ms becomes 2. Zero and negative durations
// do give 0.
unsigned timeout_ms(tq::clock::duration timeout) {
  if (timeout <= tq::clock::duration::zero()) return 0;
  return static_cast<unsigned>(
      std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count()));
}

// The type is in the low two bits of the endpoint's bmAttributes; the mask drops the others, so
// 0x0D reads as 1, isochronous. Of the four possible values only bulk reaches the default.
transfer_type type_of(std::uint8_t attributes) {
  switch (attributes & LIBUSB_TRANSFER_TYPE_MASK) {
    case LIBUSB_TRANSFER_TYPE_CONTROL:
      return transfer_type::control;
    case LIBUSB_TRANSFER_TYPE_ISOCHRONOUS:
      return transfer_type::isochronous;
    case LIBUSB_TRANSFER_TYPE_INTERRUPT:
      return transfer_type::interrupt;
    default:
      return transfer_type::bulk;
  }
}

// The opened device; closed when the handle and every transfer still in
// flight have let go.
struct opened_device {
  explicit opened_device(libusb_device_handle* h) : handle(h) {}
  ~opened_device() { libusb_close(handle); }
  libusb_device_handle* handle;
};

class libusb_handle final : public device_handle {
 public:
  // Takes over the claim of interface 0 on `opened`.
  libusb_handle(std::shared_ptr<opened_device> opened, device_descriptors descriptors)
      : opened_(std::move(opened)), descriptors_(std::move(descriptors)) {}

  ~libusb_handle() override {
    // Reads still in flight end on the event thread, each keeping the device
    // open until then. The claim goes now: the next open of the board (the
    // capture right after a size probe, or another program) must not find
    // it still held by reads that are only cancelled.
    {
      // finished takes this mutex to erase a transfer before freeing it, so each pointer seen in
      // this loop is still valid.
      std::lock_guard lock(pending_->mutex);
      for (auto* t : pending_->transfers) libusb_cancel_transfer(t);
    }
    libusb_release_interface(opened_->handle, 0);
  }

  // The data stage is the smaller of the span and setup.length: a length of 64 with an 18-byte
  // span asks for 18 bytes. A negative result is an error and is reported with 0 bytes; otherwise
  // the result is the byte count.
  transfer_result control(const setup_packet& setup, std::span<std::uint8_t> data,
                          tq::clock::duration timeout) override {
    const int result = libusb_control_transfer(
        opened_->handle, setup.request_type, setup.request, setup.value, setup.index, data.data(),
        static_cast<std::uint16_t>(std::min<std::size_t>(data.size(), setup.length)), timeout_ms(timeout));
    if (result < 0) return {from_libusb_error(result), 0};
    return {transfer_status::ok, static_cast<std::size_t>(result)};
  }

  // The endpoint's descriptor decides between the interrupt and the bulk call. The byte count is
  // passed on with an error too, because a transfer can time out after part of the data has moved:
  // 512 of 4096 bytes gives timeout with 512.
  transfer_result transfer(std::uint8_t endpoint, std::span<std::uint8_t> data, tq::clock::duration timeout) override {
    int transferred = 0;
    const int length = static_cast<int>(data.size());
    const int result = is_interrupt(endpoint) ? libusb_interrupt_transfer(opened_->handle, endpoint, data.data(),
                                                                          length, &transferred, timeout_ms(timeout))
                                              : libusb_bulk_transfer(opened_->handle, endpoint, data.data(), length,
                                                                     &transferred, timeout_ms(timeout));
    return {from_libusb_error(result), static_cast<std::size_t>(transferred)};
  }

  transfer_status reset_pipe(std::uint8_t endpoint) override {
    return from_libusb_error(libusb_clear_halt(opened_->handle, endpoint));
  }

  // The buffer is not copied: libusb writes into it until the read ends, so it must stay valid
  // until `done` is called. If submitting fails, `done` is not called and the returned status is
  // the only report. The read has no time limit.
  transfer_status submit_read(std::uint8_t endpoint, std::span<std::uint8_t> buffer, completion done) override {
    libusb_transfer* t = libusb_alloc_transfer(0);
    if (t == nullptr) return transfer_status::io_error;
    // A raw pointer, because libusb carries it as user_data. finished takes it over once the
    // submit succeeds; until then it must be deleted here.
    auto* read = new in_flight{std::move(done), opened_, pending_};
    libusb_fill_bulk_transfer(t, opened_->handle, endpoint, buffer.data(), static_cast<int>(buffer.size()), &finished,
                              read, 0);
    // Held over both the submit and the insert. The event thread may complete the read at once,
    // and finished then waits here until the transfer is in the set; otherwise its erase could
    // come first and leave a freed pointer behind.
    std::lock_guard lock(pending_->mutex);
    const int result = libusb_submit_transfer(t);
    if (result != 0) {
      delete read;
      libusb_free_transfer(t);
      return from_libusb_error(result);
    }
    pending_->transfers.insert(t);
    return transfer_status::ok;
  }

  // Only asks for the cancel. Each read still ends through finished, perhaps after this returns,
  // and stays in the set until then.
  void cancel_reads(std::uint8_t endpoint) override {
    std::lock_guard lock(pending_->mutex);
    for (auto* t : pending_->transfers) {
      if (t->endpoint == endpoint) libusb_cancel_transfer(t);
    }
  }

 private:
  // Shared between the handle and its reads, so finished can still lock and erase after the handle
  // is destroyed.
  struct pending_reads {
    std::mutex mutex;
    std::set<libusb_transfer*> transfers;
  };
  // What one read needs to end without its handle: the callback, a share in the open device and
  // the set to leave.
  struct in_flight {
    completion done;
    std::shared_ptr<opened_device> opened;
    std::shared_ptr<pending_reads> pending;
  };

  // Runs on the backend's event thread. libusb calls it holding its list of
  // open devices, which closing a device takes too: the last read of a
  // handle already let go hands the close to a thread of its own.
  static void LIBUSB_CALL finished(libusb_transfer* t) {
    // Takes back the ownership that submit_read gave to libusb, so the record is freed when this
    // returns.
    std::unique_ptr<in_flight> read(static_cast<in_flight*>(t->user_data));
    {
      std::lock_guard lock(read->pending->mutex);
      read->pending->transfers.erase(t);
    }
    // Copied out first, since the status and length live in the transfer that is freed next.
    const transfer_result result{from_libusb_transfer_status(t->status), static_cast<std::size_t>(t->actual_length)};
    libusb_free_transfer(t);
    // Called with the mutex released, so the callback may itself call submit_read or cancel_reads,
    // which lock it.
    read->done(result);
    // A count of 1 means this read is the last owner. The thread's body is empty: the device
    // closes when the captured pointer is destroyed.
    if (read->opened.use_count() == 1) std::thread([opened = std::move(read->opened)] {}).detach();
  }

  // The address includes the direction bit, so 0x81 and 0x01 are different endpoints. One that is
  // not in the descriptors counts as bulk.
  bool is_interrupt(std::uint8_t endpoint) const {
    for (const auto& e : descriptors_.endpoints) {
      if (e.address == endpoint) return e.type == transfer_type::interrupt;
    }
    return false;
  }

  std::shared_ptr<opened_device> opened_;
  device_descriptors descriptors_;
  std::shared_ptr<pending_reads> pending_ = std::make_shared<pending_reads>();
};

// The kernel has read the serial string already: sysfs gives it without
// opening the board, which listing must not do (another process may have
// it open). Only without sysfs is the board asked.
std::string serial_of(libusb_device* device, std::uint8_t index) {
  // In a device descriptor, string index 0 means there is no such string.
  if (index == 0) return {};
  std::ifstream sysfs("/sys/bus/usb/devices/" + port_path_of(device) + "/serial");
  std::string serial;
  if (sysfs && std::getline(sysfs, serial)) return serial;
  libusb_device_handle* handle = nullptr;
  if (libusb_open(device, &handle) != 0) return {};
  unsigned char text[256] = {};
  const int length = libusb_get_string_descriptor_ascii(handle, index, text, sizeof text);
  libusb_close(handle);
  return length > 0 ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)) : "";
}

}  // namespace

std::vector<int> bus_and_ports(libusb_device* device) {
  // Braces make a vector of one element, the bus number; parentheses would make that many zeros.
  std::vector<int> numbers{libusb_get_bus_number(device)};
  std::uint8_t ports[8];
  // A negative count, libusb's error, skips the loop and leaves the bus number alone. USB allows
  // at most seven ports in a chain, so eight places are enough.
  const int count = libusb_get_port_numbers(device, ports, sizeof ports);
  for (int i = 0; i < count; ++i) numbers.push_back(ports[i]);
  return numbers;
}

std::string port_path_of(libusb_device* device) {
  const auto numbers = bus_and_ports(device);
  std::string path = std::to_string(numbers[0]);
  // The first port follows a dash and later ones a dot: {1, 4, 2} grows from "1" to "1-4" to
  // "1-4.2". A device without ports gives just "1".
  for (std::size_t i = 1; i < numbers.size(); ++i) path += (i == 1 ? "-" : ".") + std::to_string(numbers[i]);
  return path;
}

libusb_usb_device::libusb_usb_device(libusb_device* device)
    : device_(libusb_ref_device(device)), port_path_(port_path_of(device)) {
  libusb_device_descriptor d{};
  libusb_get_device_descriptor(device, &d);
  descriptors_.vendor_id = d.idVendor;
  descriptors_.product_id = d.idProduct;
  descriptors_.bcd_device = d.bcdDevice;
  descriptors_.max_packet_size0 = d.bMaxPacketSize0;
  descriptors_.speed = from_libusb_speed(libusb_get_device_speed(device));
  descriptors_.serial = serial_of(device, d.iSerialNumber);
  libusb_config_descriptor* config = nullptr;
  // Index 0 is the first configuration in the device's list, not a configuration value. If it
  // cannot be read, the endpoint list stays empty and is_interrupt answers false for every
  // endpoint.
  if (libusb_get_config_descriptor(device, 0, &config) == 0) {
    if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
      const auto& alt = config->interface[0].altsetting[0];
      descriptors_.interface_class = alt.bInterfaceClass;
      descriptors_.interface_subclass = alt.bInterfaceSubClass;
      descriptors_.interface_protocol = alt.bInterfaceProtocol;
      for (int i = 0; i < alt.bNumEndpoints; ++i) {
        const auto& e = alt.endpoint[i];
        descriptors_.endpoints.push_back({e.bEndpointAddress, type_of(e.bmAttributes), e.wMaxPacketSize, e.bInterval});
      }
    }
    libusb_free_config_descriptor(config);
  }
}

libusb_usb_device::~libusb_usb_device() { libusb_unref_device(device_); }

// On failure this returns null with the reason in `status`. The raw handle has no owner until the
// last line, so a failed step must close it here.
std::shared_ptr<device_handle> libusb_usb_device::open_handle(transfer_status& status) {
  libusb_device_handle* handle = nullptr;
  int result = libusb_open(device_, &handle);
  if (result != 0) {
    status = from_libusb_error(result);
    return nullptr;
  }
  // Must come before the claim: libusb then detaches a kernel driver from the interface when
  // claiming it and attaches it again on release.
  libusb_set_auto_detach_kernel_driver(handle, 1);
  int configuration = 0;
  result = libusb_get_configuration(handle, &configuration);
  // Set only when it differs, because setting the active configuration again makes the device do a
  // light reset. It comes before the claim, since a configuration cannot be changed while
  // interfaces are claimed.
  if (result == 0 && configuration != 1) result = libusb_set_configuration(handle, 1);
  // Skipped after an earlier failure, so `result` still holds the first error.
  if (result == 0) result = libusb_claim_interface(handle, 0);
  if (result != 0) {
    libusb_close(handle);
    status = from_libusb_error(result);
    return nullptr;
  }
  status = transfer_status::ok;
  return std::make_shared<libusb_handle>(std::make_shared<opened_device>(handle), descriptors_);
}

}  // namespace tq::usb
