/*
 * Runs a driver's USB transfers over the device's port: continuous bulk reads on a pipe, and
 * control transfers. start takes buffers and submits one read for each; read_done hands the data
 * to the driver's routine, then submits the next read or retires this one. mutex_ guards the
 * buffers, running_ and the two counters, and is released around calls to the port and the driver.
 * A pipe must be configured before it is started, and stopping waits until the last read has
 * ended.
 */
#include "host_usb.h"

#include "host_device.h"

namespace tq::driverhost {
namespace {

NTSTATUS status_of(transfer_status status) {
  switch (status) {
    case transfer_status::ok:
      return tq::win32::STATUS_SUCCESS;
    case transfer_status::cancelled:
      return tq::win32::STATUS_CANCELLED;
    case transfer_status::timeout:
      return tq::win32::STATUS_IO_TIMEOUT;
    case transfer_status::no_device:
      return tq::win32::STATUS_NO_SUCH_DEVICE;
    default:
      return tq::win32::STATUS_UNSUCCESSFUL;
  }
}

}  // namespace

host_usb_pipe::host_usb_pipe(host_device& owner, const pipe_information& information)
    : owner_(owner), information_(information) {}

// Read completions capture this pipe, so it waits for them before its members go.
host_usb_pipe::~host_usb_pipe() { stop_cancelling_sent_io(); }

NTSTATUS host_usb_pipe::configure_continuous_reader(const continuous_reader_config& config) {
  if (config.transfer_length == 0 || config.read_complete == nullptr) return tq::win32::STATUS_INVALID_DEVICE_REQUEST;
  if (!information_.is_in()) return tq::win32::STATUS_INVALID_DEVICE_REQUEST;
  // With the check on, the framework takes only whole packets per read.
  if (max_packet_check_ && information_.maximum_packet_size != 0 &&
      config.transfer_length % information_.maximum_packet_size != 0) {
    return tq::win32::STATUS_INVALID_DEVICE_REQUEST;
  }
  std::lock_guard lock(mutex_);
  // The configuration is accepted once, so later code can read reader_ without the lock.
  if (configured_) return tq::win32::STATUS_INVALID_DEVICE_STATE;
  reader_ = config;
  if (reader_.num_pending_reads == 0) reader_.num_pending_reads = 2;
  for (unsigned i = 0; i < reader_.num_pending_reads; ++i) {
    buffers_.push_back(std::make_unique<host_memory>(reader_.transfer_length));
  }
  configured_ = true;
  return tq::win32::STATUS_SUCCESS;
}

host_memory* host_usb_pipe::take_buffer() {
  // Called with mutex_ held. A buffer a driver still references is not
  // reused; the reader then grows by one, as the framework allocates anew.
  host_memory* buffer = nullptr;
  for (const auto& held : buffers_) {
    if (held->free()) {
      buffer = held.get();
      break;
    }
  }
  if (buffer == nullptr) {
    buffers_.push_back(std::make_unique<host_memory>(reader_.transfer_length));
    buffer = buffers_.back().get();
  }
  // The reader's own reference marks the buffer as taken before mutex_ is released, so no other
  // read can pick it.
  buffer->reference();
  ++in_flight_;
  return buffer;
}

NTSTATUS host_usb_pipe::start() {
  std::vector<host_memory*> reads;
  {
    std::lock_guard lock(mutex_);
    if (!configured_ || running_)
      return configured_ ? tq::win32::STATUS_SUCCESS : tq::win32::STATUS_INVALID_DEVICE_STATE;
    running_ = true;
    // Tops up to the configured number: with two pending reads and none in flight, two buffers are
    // taken.
    for (unsigned i = in_flight_; i < reader_.num_pending_reads; ++i) reads.push_back(take_buffer());
  }
  // Counted before submission, because a read may complete and subtract itself at once.
  owner_.reads_changed(static_cast<long>(reads.size()));
  for (host_memory* buffer : reads) submit(buffer);
  return tq::win32::STATUS_SUCCESS;
}

void host_usb_pipe::submit(host_memory* buffer) {
  owner_.port().read_bulk_async(
      information_.endpoint_address, buffer->buffer(), reader_.transfer_length,
      [this, buffer](transfer_status status, std::size_t transferred) { read_done(buffer, status, transferred); });
  // A stop between the decision to submit and the submission cancelled
  // before this read existed: cancel it too, or it would wait forever.
  bool stopped;
  {
    std::lock_guard lock(mutex_);
    stopped = !running_;
  }
  if (stopped) owner_.port().cancel_bulk(information_.endpoint_address);
}

void host_usb_pipe::read_done(host_memory* buffer, transfer_status status, std::size_t transferred) {
  bool deliver;
  {
    std::lock_guard lock(mutex_);
    // Data arriving after a stop is dropped, even when the read succeeded.
    deliver = running_ && status == transfer_status::ok;
    if (deliver) ++routines_running_;
  }
  if (status != transfer_status::ok && status != transfer_status::cancelled && status != transfer_status::no_device) {
    // Without a readers-failed routine the framework resets the pipe and
    // reading goes on.
    owner_.port().reset_pipe(information_.endpoint_address);
    owner_.pipe_reset();
  }
  if (deliver) reader_.read_complete(*this, *buffer, transferred, reader_.context);
  bool again;
  host_memory* next = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (deliver) --routines_running_;
    --in_flight_;
    again = running_ && status != transfer_status::cancelled && status != transfer_status::no_device;
    // The finished buffer is still referenced here, so the next read gets another one. With two
    // buffers both in use, the first completion grows the pool to three. in_flight_ drops by one
    // and rises again under the same lock, so a stop never sees a false zero.
    if (again) next = take_buffer();
  }
  buffer->dereference();
  if (next != nullptr) {
    submit(next);
  } else {
    // Only a retired read changes the owner's count; a resubmitted one takes over its
    // predecessor's place.
    owner_.reads_changed(-1);
    idle_.notify_all();
  }
}

void host_usb_pipe::stop_cancelling_sent_io() {
  {
    std::lock_guard lock(mutex_);
    if (!running_ && in_flight_ == 0) return;
    // Cleared before the cancel, so that completions caused by it do not submit new reads.
    running_ = false;
  }
  owner_.port().cancel_bulk(information_.endpoint_address);
  std::unique_lock lock(mutex_);
  // in_flight_ falls only after the driver's routine has returned, so no routine is running past
  // this point. Called from inside that routine, this would wait for itself.
  idle_.wait(lock, [this] { return in_flight_ == 0 && routines_running_ == 0; });
}

host_usb_interface::host_usb_interface(host_device& owner, const std::vector<pipe_information>& pipes) {
  for (const auto& pipe : pipes) pipes_.push_back(std::make_unique<host_usb_pipe>(owner, pipe));
}

usb_pipe* host_usb_interface::configured_pipe(std::uint8_t index) {
  return index < pipes_.size() ? pipes_[index].get() : nullptr;
}

NTSTATUS host_usb_target::select_single_interface(usb_interface** configured) {
  // A board's endpoints never change, so a new selection after a restart
  // keeps the pipes and the reader configured on them.
  if (!interface_) interface_ = std::make_unique<host_usb_interface>(owner_, owner_.port().interface_pipes());
  // Counts repeated selections too, including those that keep the existing pipes.
  ++selections_;
  *configured = interface_.get();
  return tq::win32::STATUS_SUCCESS;
}

NTSTATUS host_usb_target::send_control_transfer(const setup_packet& setup, void* buffer, std::uint32_t length,
                                                std::uint32_t timeout_ms, std::uint32_t* transferred) {
  setup_packet sent = setup;
  // The length argument replaces the one in the setup packet, on a copy that leaves the caller's
  // packet alone. The field has 16 bits, so it holds at most 65535.
  sent.length = static_cast<std::uint16_t>(length);
  std::uint32_t done = 0;
  const transfer_status status = owner_.port().control_transfer(sent, buffer, timeout_ms, &done);
  if (transferred != nullptr) *transferred = done;
  return status_of(status);
}

}  // namespace tq::driverhost
