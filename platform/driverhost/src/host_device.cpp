/*
 * Runs the life of one board's device: start prepares it, requests pass through enter, dispatch
 * and leave, and stop takes it out of service. mutex_ guards the life state, the requests in
 * flight and most of the test view, and changed_ wakes those waiting for a restart or for idle.
 * Driver callbacks and port calls run without mutex_, since they may lead back into methods that
 * lock it. Where both mutexes are needed, files_mutex_ is taken first.
 */
#include "host_device.h"

#include "host_request.h"
#include "host_usb.h"

namespace tq::driverhost {

class host_queue final : public queue {
 public:
  host_queue(host_device& owner, const queue_config& config) : owner_(owner), config_(config) {}
  device& queue_device() override { return owner_; }
  const queue_config& config() const { return config_; }

 private:
  host_device& owner_;
  queue_config config_;
};

host_device::host_device(std::shared_ptr<usb_port> port) : port_(std::move(port)) {}

host_device::~host_device() = default;

NTSTATUS host_device::create_device_interface(const tq::win32::GUID& interface_guid) {
  interface_guid_ = interface_guid;
  return tq::win32::STATUS_SUCCESS;
}

NTSTATUS host_device::create_default_queue(const queue_config& config, queue** created) {
  // The handler is checked here because dispatch calls it without looking. A second default queue
  // is refused, so pointers to the first stay valid.
  if (queue_ || config.io_device_control == nullptr) return tq::win32::STATUS_INVALID_DEVICE_REQUEST;
  queue_ = std::make_unique<host_queue>(*this, config);
  if (created != nullptr) *created = queue_.get();
  return tq::win32::STATUS_SUCCESS;
}

NTSTATUS host_device::create_usb_target(std::uint32_t contract_version, usb_target** created) {
  if (contract_version < USBD_CLIENT_CONTRACT_VERSION_602) return tq::win32::STATUS_INVALID_DEVICE_REQUEST;
  // Repeated calls share one target but still count: two calls leave one object and
  // usb_target_creations at 2.
  if (!target_) target_ = std::make_unique<host_usb_target>(*this);
  {
    std::lock_guard lock(mutex_);
    ++view_.usb_target_creations;
  }
  *created = target_.get();
  return tq::win32::STATUS_SUCCESS;
}

void host_device::set_callbacks(const file_callbacks& files, const pnp_power_callbacks& pnp) {
  files_ = files;
  pnp_ = pnp;
}

NTSTATUS host_device::start() {
  // The board is claimed while files are open on it, not for being listed:
  // a restart with open files claims it again.
  bool files_open;
  {
    std::lock_guard lock(mutex_);
    files_open = view_.open_files > 0;
  }
  NTSTATUS status = files_open ? port_->claim() : tq::win32::STATUS_SUCCESS;
  if (NT_SUCCESS(status) && pnp_.prepare_hardware != nullptr) status = pnp_.prepare_hardware(*this);
  // On failure life_ stays as it was, so requests waiting in enter go on waiting until a later
  // start succeeds or the device is removed.
  if (!NT_SUCCESS(status)) {
    port_->release();
    return status;
  }
  {
    std::lock_guard lock(mutex_);
    // Removal is final: one that arrives while the hardware is being prepared is not overwritten.
    if (life_ != life::removed) life_ = life::started;
  }
  changed_.notify_all();
  return tq::win32::STATUS_SUCCESS;
}

void host_device::stop(bool removal) {
  {
    std::lock_guard lock(mutex_);
    if (life_ == life::removed) return;
    const bool was_started = life_ == life::started;
    life_ = removal ? life::removed : life::stopped;
    // A device that was not started has no working state to leave, so only the new state is
    // announced; a removal thus still frees requests waiting in enter.
    if (!was_started) {
      changed_.notify_all();
      return;
    }
  }
  changed_.notify_all();
  if (pnp_.d0_exit != nullptr) pnp_.d0_exit(*this, power_state::d3);
  std::vector<host_request*> presented;
  {
    std::lock_guard lock(mutex_);
    // Works on a copy because io_stop may complete a request, and leave then locks mutex_ and
    // erases from in_flight_.
    presented.assign(in_flight_.begin(), in_flight_.end());
  }
  if (queue_ && queue_->config().io_stop != nullptr) {
    for (host_request* request : presented) queue_->config().io_stop(*queue_, *request);
  }
  // The board goes last, so d0_exit and io_stop can still use it.
  port_->release();
}

bool host_device::enter(host_request& request) {
  std::unique_lock lock(mutex_);
  // The queue is power-managed: a request waits while the device restarts.
  changed_.wait(lock, [this] { return life_ == life::started || life_ == life::removed; });
  // After a false return the request is not in in_flight_ and must not be dispatched.
  if (life_ == life::removed || !queue_) return false;
  in_flight_.insert(&request);
  return true;
}

void host_device::leave(host_request& request) {
  std::lock_guard lock(mutex_);
  in_flight_.erase(&request);
  changed_.notify_all();
}

void host_device::dispatch(host_request& request) {
  // Relies on enter having returned true, which it does only when queue_ exists.
  const queue_config& config = queue_->config();
  std::size_t input_length = 0;
  std::size_t output_length = 0;
  void* ignored = nullptr;
  request.retrieve_input_buffer(0, &ignored, &input_length);
  request.retrieve_output_buffer(0, &ignored, &output_length);
  // The output length goes before the input length; both are std::size_t, so the compiler would
  // not notice a swap.
  config.io_device_control(*queue_, request, output_length, input_length, request.code());
}

NTSTATUS host_device::file_created(file_object& file) {
  // Opens and closes one at a time, so the first file claims the board and
  // the last one releases it.
  std::lock_guard files(files_mutex_);
  bool first;
  {
    std::lock_guard lock(mutex_);
    if (life_ == life::removed) return tq::win32::STATUS_NO_SUCH_DEVICE;
    // With two files, the first open sees 0 and claims, the second sees 1 and does not; the closes
    // bring the count to 1, then to 0, which releases.
    first = view_.open_files == 0;
  }
  NTSTATUS status = first ? port_->claim() : tq::win32::STATUS_SUCCESS;
  if (NT_SUCCESS(status) && files_.file_create != nullptr) status = files_.file_create(*this, file);
  if (!NT_SUCCESS(status)) {
    // Only the open that made the claim undoes it; otherwise the files already open would lose the
    // board.
    if (first) port_->release();
    return status;
  }
  std::lock_guard lock(mutex_);
  // Counted only after the driver accepted the file, so file_closed must follow successful opens
  // only, or the unsigned count would wrap.
  ++view_.open_files;
  return status;
}

void host_device::file_closed(file_object& file) {
  std::lock_guard files(files_mutex_);
  // The driver's close callback runs while the board is still claimed.
  if (files_.file_close != nullptr) files_.file_close(*this, file);
  bool last;
  {
    std::lock_guard lock(mutex_);
    last = --view_.open_files == 0;
  }
  if (last) port_->release();
}

void host_device::work_started(const std::string& kind) {
  std::lock_guard lock(mutex_);
  ++view_.work_items_in_flight[kind];
}

// Waiters wake under the lock: the device may go as soon as they see idle.
void host_device::work_finished(const std::string& kind) {
  std::lock_guard lock(mutex_);
  // A kind that reaches 0 is erased, because wait_idle tests whether the map is empty.
  if (--view_.work_items_in_flight[kind] == 0) view_.work_items_in_flight.erase(kind);
  changed_.notify_all();
}

void host_device::timer_armed() {
  std::lock_guard lock(mutex_);
  ++view_.timers_pending;
}

void host_device::timer_done() {
  std::lock_guard lock(mutex_);
  --view_.timers_pending;
  changed_.notify_all();
}

void host_device::adopt(std::unique_ptr<timer> made) {
  std::lock_guard lock(mutex_);
  timers_.push_back(std::move(made));
}

void host_device::range_locked() { locked_ranges_.fetch_add(1, std::memory_order_relaxed); }

void host_device::range_unlocked() { locked_ranges_.fetch_sub(1, std::memory_order_relaxed); }

void host_device::reads_changed(long delta) {
  std::lock_guard lock(mutex_);
  // The sum is made in signed arithmetic so that delta can be negative: 3 reads and a delta of -1
  // give 2.
  view_.outstanding_reads = static_cast<std::size_t>(static_cast<long>(view_.outstanding_reads) + delta);
}

void host_device::pipe_reset() {
  std::lock_guard lock(mutex_);
  ++view_.pipe_resets;
}

void host_device::pended_changed(long delta) {
  std::lock_guard lock(mutex_);
  view_.pended_requests = static_cast<std::size_t>(static_cast<long>(view_.pended_requests) + delta);
}

void host_device::double_completion() {
  std::lock_guard lock(mutex_);
  ++view_.double_completions;
}

bool host_device::pool_allowed() {
  if (!hooks_armed_.load(std::memory_order_acquire)) return true;
  std::lock_guard lock(mutex_);
  if (hooks_.pool_allocations_left < 0) return true;
  // Stops at 0 instead of counting below it, since a negative value means no limit. Starting from
  // 2, two allocations succeed and all later ones fail.
  if (hooks_.pool_allocations_left == 0) return false;
  --hooks_.pool_allocations_left;
  return true;
}

bool host_device::mdl_allowed() {
  if (!hooks_armed_.load(std::memory_order_acquire)) return true;
  std::lock_guard lock(mutex_);
  return !hooks_.fail_mdl_allocation;
}

bool host_device::mapping_allowed() {
  if (!hooks_armed_.load(std::memory_order_acquire)) return true;
  std::lock_guard lock(mutex_);
  return !hooks_.fail_mapping;
}

std::chrono::nanoseconds host_device::work_item_delay() {
  if (!hooks_armed_.load(std::memory_order_acquire)) return std::chrono::nanoseconds{0};
  std::lock_guard lock(mutex_);
  // A negative count delays every item and is never used up; with 1, the next item waits and those
  // after it run at once.
  if (hooks_.delayed_work_items < 0) return hooks_.work_item_delay;
  if (hooks_.delayed_work_items == 0) return std::chrono::nanoseconds{0};
  --hooks_.delayed_work_items;
  return hooks_.work_item_delay;
}

void host_device::wait_idle() {
  std::unique_lock lock(mutex_);
  // Reports a moment of idleness only; nothing here keeps new work items or timers from starting
  // afterwards.
  changed_.wait(lock, [this] { return view_.work_items_in_flight.empty() && view_.timers_pending == 0; });
}

device_view host_device::view() {
  std::lock_guard lock(mutex_);
  device_view copy = view_;
  copy.locked_ranges = locked_ranges_.load(std::memory_order_relaxed);
  // Called with mutex_ held, so selections() must not call back into a method that locks it.
  if (target_) copy.interface_selections = target_->selections();
  return copy;
}

void host_device::set_hooks(const device_hooks& hooks) {
  std::lock_guard lock(mutex_);
  hooks_ = hooks;
  // A delay of 0 delays nothing, however many items it names.
  hooks_armed_.store(hooks.pool_allocations_left >= 0 || hooks.fail_mdl_allocation || hooks.fail_mapping ||
                         hooks.work_item_delay > std::chrono::nanoseconds{0},
                     std::memory_order_release);
}

}  // namespace tq::driverhost
