#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "tq/driverhost/ntstatus.h"
#include "tq/usb/usb_types.h"
#include "tq/win32/guid.h"

// What the driver host gives a driver in place of the kernel-mode driver
// framework and the kernel: driver and device objects with typed contexts,
// the default queue, requests with packet-level pending and a cancel routine,
// the USB target with its continuous reader, work items, one-shot timers,
// spin locks, pool memory and user-buffer locking. Drivers call only this.
namespace tq::driverhost {

using tq::win32::NT_SUCCESS;
using tq::win32::NTSTATUS;

class device;
class device_init;
class driver;
class file_object;
class queue;
class request;
class usb_pipe;
class memory;
class work_item;
class timer;
class mdl;

// One context per framework object, value-initialised (zero for plain
// fields) when created, gone with the object.
class object_context {
 public:
  template <class T>
  T* create_context() {
    auto context = std::make_shared<T>();
    context_ = context;
    return context.get();
  }
  template <class T>
  T* context() const {
    return static_cast<T*>(context_.get());
  }

 private:
  std::shared_ptr<void> context_;
};

// ---- Driver ---------------------------------------------------------------

struct driver_config {
  NTSTATUS (*device_add)(driver& driver, device_init& init) = nullptr;
  void (*cleanup)(driver& driver) = nullptr;  // the driver object goes
};

class driver : public object_context {
 public:
  virtual ~driver() = default;
  // Creates the framework driver with its callbacks (once per load).
  virtual NTSTATUS create(const driver_config& config) = 0;
};

// Each driver library exports `extern "C" NTSTATUS DriverEntry(driver*,
// const char* registry_path)`; the host calls it once per load.
using driver_entry = NTSTATUS (*)(driver* driver, const char* registry_path);

// ---- Device ---------------------------------------------------------------

enum class power_state { d0, d3 };

struct file_callbacks {
  NTSTATUS (*file_create)(device& device, file_object& file) = nullptr;  // null: success
  void (*file_close)(device& device, file_object& file) = nullptr;
};

struct pnp_power_callbacks {
  NTSTATUS (*prepare_hardware)(device& device) = nullptr;
  NTSTATUS (*d0_exit)(device& device, power_state target) = nullptr;
};

class device_init {
 public:
  virtual ~device_init() = default;
  virtual void set_file_callbacks(const file_callbacks& callbacks) = 0;
  virtual void set_pnp_power_callbacks(const pnp_power_callbacks& callbacks) = 0;
  // Creates the device object of this board; its context follows with
  // device::create_context.
  virtual NTSTATUS create_device(device** created) = 0;
};

struct queue_config {
  // Runs on the caller's thread; one request at a time per caller, any
  // number at once (parallel dispatch, no limit).
  void (*io_device_control)(queue& queue, request& request, std::size_t output_length, std::size_t input_length,
                            std::uint32_t code) = nullptr;
  // The device leaves its working state with `request` presented and not
  // completed; the callback neither acknowledges nor completes it.
  void (*io_stop)(queue& queue, request& request) = nullptr;
};

// USB client contract version a driver asks for.
inline constexpr std::uint32_t USBD_CLIENT_CONTRACT_VERSION_602 = 0x602;

class usb_target;

class device : public object_context {
 public:
  virtual ~device() = default;
  // Enters the device interface into the device registry once the device
  // has started; no reference string.
  virtual NTSTATUS create_device_interface(const tq::win32::GUID& interface_guid) = 0;
  virtual NTSTATUS create_default_queue(const queue_config& config, queue** created) = 0;
  // The USB target of this device: created once, kept across restarts.
  virtual NTSTATUS create_usb_target(std::uint32_t contract_version, usb_target** created) = 0;
};

class queue {
 public:
  virtual ~queue() = default;
  virtual device& queue_device() = 0;
};

class file_object {
 public:
  virtual ~file_object() = default;
  virtual device& file_device() = 0;
};

// ---- Requests -------------------------------------------------------------

using cancel_routine = void (*)(device& device, request& request);

class request {
 public:
  virtual ~request() = default;
  virtual std::uint32_t code() const = 0;
  virtual file_object& file() = 0;
  // The system buffer of a buffered request: input in, output out; the
  // larger of both lengths, zero beyond the input.
  virtual NTSTATUS retrieve_input_buffer(std::size_t minimum, void** buffer, std::size_t* length) = 0;
  virtual NTSTATUS retrieve_output_buffer(std::size_t minimum, void** buffer, std::size_t* length) = 0;
  // Exactly once; `information` is the bytes returned.
  virtual void complete(NTSTATUS status, std::uint64_t information) = 0;

  // Packet-level pending: marks the request pending and sets its cancel
  // routine. The routine runs when the caller cancels and must call
  // release_cancel_lock() first.
  virtual void mark_pending(cancel_routine routine) = 0;
  // Clears the cancel routine; false when the cancel has already begun, and
  // the routine then owns the request.
  virtual bool clear_cancel_routine() = 0;
  virtual void release_cancel_lock() = 0;
};

// ---- USB target -----------------------------------------------------------

enum class pipe_type { control, isochronous, bulk, interrupt };

struct pipe_information {
  std::uint32_t maximum_packet_size = 0;
  std::uint8_t endpoint_address = 0;
  pipe_type type = pipe_type::bulk;
  bool is_in() const { return (endpoint_address & 0x80) != 0; }
};

using tq::usb::setup_packet;

class usb_interface {
 public:
  virtual ~usb_interface() = default;
  virtual std::uint8_t number_of_configured_pipes() const = 0;
  // Null past the last pipe.
  virtual usb_pipe* configured_pipe(std::uint8_t index) = 0;
};

class usb_target {
 public:
  virtual ~usb_target() = default;
  // Selects the configuration with its single interface.
  virtual NTSTATUS select_single_interface(usb_interface** configured) = 0;
  // Synchronous control transfer on the calling thread; STATUS_IO_TIMEOUT
  // when it outlasts `timeout_ms` (project time, 0 = none).
  virtual NTSTATUS send_control_transfer(const setup_packet& setup, void* buffer, std::uint32_t length,
                                         std::uint32_t timeout_ms, std::uint32_t* transferred) = 0;
};

// A reference-counted buffer of the continuous reader.
class memory {
 public:
  virtual ~memory() = default;
  virtual void* buffer() = 0;
  virtual void reference() = 0;
  virtual void dereference() = 0;
};

struct continuous_reader_config {
  std::size_t transfer_length = 0;
  std::uint8_t num_pending_reads = 0;  // 0 means 2
  // Each finished read, in order; `length` bytes arrived in `buffer`.
  void (*read_complete)(usb_pipe& pipe, memory& buffer, std::size_t length, void* context) = nullptr;
  void* context = nullptr;
};

class usb_pipe {
 public:
  virtual ~usb_pipe() = default;
  virtual pipe_information information() const = 0;
  virtual void disable_max_packet_size_check() = 0;
  virtual NTSTATUS configure_continuous_reader(const continuous_reader_config& config) = 0;
  // The pipe's I/O target: start starts the reads; stop cancels those in
  // flight and returns when no read-complete routine runs.
  virtual NTSTATUS start() = 0;
  virtual void stop_cancelling_sent_io() = 0;
};

// ---- Work items and timers -------------------------------------------------

class TQ_DRIVERHOST_API work_item : public object_context {
 public:
  // Runs `routine` on a pool thread after enqueue(); not serialised with
  // other work items. `kind` names it in the device's test view.
  static NTSTATUS create(device& parent, void (*routine)(work_item& item), const char* kind, work_item** created);
  virtual ~work_item() = default;
  virtual void enqueue() = 0;
  // Deletes the item (from its own routine, or one never enqueued).
  virtual void remove() = 0;
};

class TQ_DRIVERHOST_API timer : public object_context {
 public:
  // One shot, on the project clock; routines of one timer never overlap.
  static NTSTATUS create(device& parent, void (*routine)(timer& timer), timer** created);
  virtual ~timer() = default;
  virtual void start(std::uint32_t due_ms) = 0;
  // Stops a timer not yet due, without waiting for a routine that runs.
  virtual void stop() = 0;
  virtual device& parent() = 0;
};

// A flag one thread sets and another waits for without spinning.
class TQ_DRIVERHOST_API wait_flag {
 public:
  wait_flag();
  ~wait_flag();
  wait_flag(const wait_flag&) = delete;
  wait_flag& operator=(const wait_flag&) = delete;
  void set();
  void clear();
  void wait();

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// Spin lock of the kernel; a mutex here.
class TQ_DRIVERHOST_API spin_lock {
 public:
  spin_lock();
  ~spin_lock();
  spin_lock(const spin_lock&) = delete;
  spin_lock& operator=(const spin_lock&) = delete;
  void acquire();
  void release();

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// ---- Pool memory and user buffers ------------------------------------------

// Zero-filled non-paged pool memory of `device`; null when out of memory
// (or when the device's test hook says so).
TQ_DRIVERHOST_API void* pool_allocate(device& owner, std::size_t bytes);
TQ_DRIVERHOST_API void pool_free(void* block);

// A memory descriptor list of a user range. Null when none can be made.
TQ_DRIVERHOST_API mdl* allocate_mdl(device& owner, void* address, std::size_t length);
// Locks the pages for writing: every page must lie in a writable mapping of
// the process; STATUS_ACCESS_VIOLATION otherwise.
TQ_DRIVERHOST_API NTSTATUS probe_and_lock_pages_for_write(mdl* list);
// The system address of a locked list (the user address here); null when no
// mapping can be made.
TQ_DRIVERHOST_API void* system_address(mdl* list);
TQ_DRIVERHOST_API void unlock_pages(mdl* list);
TQ_DRIVERHOST_API void free_mdl(mdl* list);
// Locks `part`, a list of a range inside the locked list `source`, without
// probing its pages again (IoBuildPartialMdl): one probe of a whole buffer
// serves all its pieces. `part` is unlocked on its own like any locked list
// and may outlive `source`'s lock. STATUS_INVALID_DEVICE_REQUEST when
// `source` is not locked, `part` already is, or the range is not inside.
TQ_DRIVERHOST_API NTSTATUS build_partial_mdl(mdl* source, mdl* part);

}  // namespace tq::driverhost
