/*
 * Carries out transfers on an opened simulated device. Each transfer first meets the bus's planned
 * faults, then asks the device under the port's call mutex, waits on the port where the answer
 * says so, and is journaled with its outcome. Asynchronous reads go through the same bulk path on
 * one reader thread, started by the first read and fed from a queue. The queue's state is shared
 * with that thread, so it survives a handle destroyed from within a completion.
 */
#include "sim_handle.h"

#include <algorithm>
#include <cstring>

#include "tq/usb/sim_bus.h"

namespace tq::usb {
namespace {

// Zero or a negative timeout means no limit, given as nullopt.
std::optional<tq::clock::time_point> deadline_of(tq::clock::duration timeout) {
  if (timeout <= tq::clock::duration::zero()) return std::nullopt;
  return tq::clock::now() + timeout;
}

transfer_status status_of(wake_reason reason) {
  switch (reason) {
    case wake_reason::gone:
      return transfer_status::no_device;
    case wake_reason::cancelled:
      return transfer_status::cancelled;
    case wake_reason::deadline:
      return transfer_status::timeout;
    case wake_reason::woken:
      break;
  }
  return transfer_status::ok;
}

journal& bus_journal() { return sim_bus::instance().journal(); }

}  // namespace

sim_handle::sim_handle(std::shared_ptr<sim_device> device, std::shared_ptr<sim_port> port)
    : device_(std::move(device)), port_(std::move(port)), reader_(std::make_shared<reader_state>()) {}

// A reader may be waiting in either of two places: idle on the queue's condition, or inside a
// transfer on the port. The flags are set first and both places are then woken, so it sees them
// wherever it is.
sim_handle::~sim_handle() {
  {
    std::lock_guard lock(reader_->mutex);
    reader_->stopping = true;
    for (const auto& read : reader_->queue) read->cancelled = true;
  }
  reader_->changed.notify_all();
  port_->notify();
  if (!reader_->thread.joinable()) return;
  if (reader_->thread.get_id() == std::this_thread::get_id()) {
    // The last reference went inside a completion: the reader ends on its
    // own once that completion returns, without touching this handle.
    reader_->thread.detach();
  } else {
    // The reader calls bulk() through a bare pointer to this handle, so the handle must not go
    // before the thread has ended.
    reader_->thread.join();
  }
}

// Works through the hits in order. Delays add up and length limits combine, until one hit ends the
// transfer; the hits after it are not looked at. It runs without the call mutex, so other
// transfers can reach the device meanwhile.
sim_handle::fault_outcome sim_handle::apply_faults(transfer_kind kind, std::uint8_t endpoint, std::uint8_t request,
                                                   tq::clock::duration timeout, const std::atomic<bool>* cancelled) {
  fault_outcome outcome;
  auto end_with = [&](transfer_status status) {
    outcome.result = transfer_result{status, 0};
    return outcome;
  };
  for (const auto& hit : sim_bus::instance().faults().take(port_->path, kind, endpoint, request)) {
    switch (hit.action) {
      case fault_action::unplug:
        sim_bus::instance().unplug(port_->path);
        return end_with(transfer_status::no_device);
      case fault_action::fail:
        return end_with(transfer_status::io_error);
      case fault_action::stall:
        return end_with(transfer_status::stall);
      case fault_action::timeout: {
        // Waits out the whole timeout, as a silent device would make the caller do. With no limit
        // set there is nothing to wait for, and the timeout is reported at once.
        const auto reason =
            timeout > tq::clock::duration::zero() ? port_->sleep(timeout, cancelled) : wake_reason::deadline;
        return end_with(status_of(reason));
      }
      case fault_action::nak: {
        // With a timeout of 100 ms, a nak of 30 ms only delays the transfer, while one of 100 ms
        // or more sleeps 100 ms and ends it as a timeout.
        const bool outlasts = timeout > tq::clock::duration::zero() && hit.duration >= timeout;
        const auto reason = port_->sleep(outlasts ? timeout : hit.duration, cancelled);
        if (reason != wake_reason::deadline || outlasts) return end_with(status_of(reason));
        break;
      }
      case fault_action::latency: {
        // The delay is not cut to the timeout, but the callers fix their deadline before this
        // runs: after 150 ms of latency on a 100 ms timeout the device is still asked once, and a
        // plain nak then times out.
        const auto reason = port_->sleep(hit.duration, cancelled);
        if (reason != wake_reason::deadline) return end_with(status_of(reason));
        break;
      }
      case fault_action::short_transfer:
        // The smallest of several limits holds: 64 and 8 give 8.
        outcome.limit = std::min(outcome.limit.value_or(hit.short_length), hit.short_length);
        break;
    }
  }
  return outcome;
}

transfer_result sim_handle::control(const setup_packet& setup, std::span<std::uint8_t> data,
                                    tq::clock::duration timeout) {
  // The data stage is no longer than the setup's length: a 64-byte buffer with length 18 is cut to
  // 18, and a smaller buffer keeps its own size.
  data = data.first(std::min<std::size_t>(data.size(), setup.length));
  // Every return below goes through here, so each request is journaled once, failures included.
  auto finish = [&](transfer_result result, std::span<const std::uint8_t> stage) {
    journal_entry entry;
    entry.kind = journal_kind::control;
    entry.device = port_->path;
    entry.setup = setup;
    entry.status = result.status;
    entry.requested = setup.length;
    entry.transferred = result.transferred;
    entry.data.assign(stage.begin(), stage.end());
    bus_journal().add(std::move(entry));
    return result;
  };
  if (!port_->present()) return finish({transfer_status::no_device, 0}, {});
  const auto deadline = deadline_of(timeout);
  auto outcome = apply_faults(transfer_kind::control, 0, setup.request, timeout, nullptr);
  if (outcome.result) return finish(*outcome.result, {});
  const std::size_t limit = std::min(data.size(), outcome.limit.value_or(data.size()));

  control_answer answer;
  {
    std::lock_guard call(port_->call_mutex);
    // Asked again because the faults may have slept through an unplug. Under the call mutex the
    // answer holds for the call: unplugged() needs the same mutex.
    if (!port_->present()) return finish({transfer_status::no_device, 0}, {});
    // An IN request gets no bytes here, since the device returns them in its answer; an OUT
    // request sees only what a short transfer lets through.
    answer = device_->control(setup, setup.is_in() ? std::span<const std::uint8_t>() : data.first(limit));
  }
  // Slept after the call mutex is released, so a slow answer does not block other transfers. If
  // the device leaves meanwhile, its answer is dropped.
  if (answer.latency > tq::clock::duration::zero()) {
    const auto reason = port_->sleep(answer.latency, nullptr);
    if (reason != wake_reason::deadline) return finish({status_of(reason), 0}, {});
  }
  switch (answer.result) {
    case control_answer::kind::stall:
      return finish({transfer_status::stall, 0}, {});
    case control_answer::kind::nak: {
      // Unlike a bulk transfer, the request is not put to the device again: a notify only restarts
      // the wait, which ends at the deadline or the unplug.
      wake_reason reason = wake_reason::woken;
      while (reason == wake_reason::woken) reason = port_->wait(port_->generation(), deadline, nullptr);
      return finish({status_of(reason), 0}, {});
    }
    case control_answer::kind::ok:
      break;
  }
  if (!setup.is_in()) return finish({transfer_status::ok, limit}, data.first(limit));
  // With a length of 64 and an answer of 18 bytes, 18 are copied; a short transfer of 8 makes it
  // 8.
  const std::size_t n = std::min(limit, answer.data.size());
  std::copy_n(answer.data.begin(), n, data.begin());
  return finish({transfer_status::ok, n}, data.first(n));
}

transfer_result sim_handle::ask_until_done(std::uint8_t endpoint, std::span<std::uint8_t> data,
                                           std::optional<tq::clock::time_point> deadline,
                                           const std::atomic<bool>* cancelled) {
  // Bit 7 of the endpoint address gives the direction: 0x81 is IN, 0x01 is OUT.
  const bool in = (endpoint & 0x80) != 0;
  while (true) {
    // Read before the device is asked. If it answers nak and calls notify() before the wait
    // begins, the generation has already moved and the wait returns at once; read later, that
    // wake-up would be lost.
    const std::uint64_t seen = port_->generation();
    bulk_answer answer;
    {
      std::lock_guard call(port_->call_mutex);
      if (!port_->present()) return {transfer_status::no_device, 0};
      // Checked before the call, so a cancelled read does not take data out of the device.
      if (cancelled != nullptr && cancelled->load()) return {transfer_status::cancelled, 0};
      answer = in ? device_->bulk_in(endpoint, data) : device_->bulk_out(endpoint, data);
    }
    switch (answer.result) {
      case bulk_answer::kind::data:
        return {transfer_status::ok, std::min(answer.length, data.size())};
      case bulk_answer::kind::stall:
        return {transfer_status::stall, 0};
      case bulk_answer::kind::nak:
        break;
    }
    auto until = deadline;
    // Waits for the earlier of the device's retry time and the caller's deadline. With a retry at
    // 20 ms and a deadline at 100 ms, the wait ends at 20, differs from the deadline, and the loop
    // asks again. When both are equal the deadline wins.
    if (answer.retry_at && (!until || *answer.retry_at < *until)) until = answer.retry_at;
    const auto reason = port_->wait(seen, until, cancelled);
    if (reason == wake_reason::deadline && until == deadline) return {transfer_status::timeout, 0};
    if (reason == wake_reason::gone || reason == wake_reason::cancelled) return {status_of(reason), 0};
  }
}

transfer_result sim_handle::bulk(std::uint8_t endpoint, std::span<std::uint8_t> data, tq::clock::duration timeout,
                                 const std::atomic<bool>* cancelled) {
  // Kept before any short transfer cuts the span, so the journal shows what the caller asked for
  // beside what was moved.
  const std::size_t requested = data.size();
  transfer_result result{transfer_status::no_device, 0};
  if (port_->present()) {
    const auto deadline = deadline_of(timeout);
    const auto kind = (endpoint & 0x80) != 0 ? transfer_kind::bulk_in : transfer_kind::bulk_out;
    auto outcome = apply_faults(kind, endpoint, 0, timeout, cancelled);
    if (outcome.result) {
      result = *outcome.result;
    } else {
      result = ask_until_done(endpoint, data.first(std::min(data.size(), outcome.limit.value_or(data.size()))),
                              deadline, cancelled);
    }
  }
  journal_bulk(endpoint, data.first(result.transferred), requested, result);
  return result;
}

void sim_handle::journal_bulk(std::uint8_t endpoint, std::span<const std::uint8_t> data, std::size_t requested,
                              const transfer_result& result) {
  auto& journal = bus_journal();
  // Leaves before the entry is built, so a disabled journal costs no copy of the data.
  if (!journal.enabled()) return;
  journal_entry entry;
  entry.kind = journal_kind::bulk;
  entry.device = port_->path;
  entry.endpoint = endpoint;
  entry.requested = requested;
  entry.transferred = result.transferred;
  entry.status = result.status;
  if (journal.record_bulk_data()) entry.data.assign(data.begin(), data.end());
  journal.add(std::move(entry));
}

transfer_result sim_handle::transfer(std::uint8_t endpoint, std::span<std::uint8_t> data, tq::clock::duration timeout) {
  return bulk(endpoint, data, timeout, nullptr);
}

transfer_status sim_handle::reset_pipe(std::uint8_t endpoint) {
  journal_entry entry;
  entry.kind = journal_kind::pipe_reset;
  entry.device = port_->path;
  entry.endpoint = endpoint;
  // Held from the presence check to the device's own reset, so unplugged() cannot come between.
  // The entry is added first and precedes whatever the device journals while resetting.
  std::lock_guard call(port_->call_mutex);
  entry.status = port_->present() ? transfer_status::ok : transfer_status::no_device;
  bus_journal().add(entry);
  if (entry.status == transfer_status::ok) device_->reset_pipe(endpoint);
  return entry.status;
}

// The buffer is kept as a span and must stay valid until the completion has run, which happens on
// the reader thread. When no_device is returned the read was not queued and its completion is not
// called.
transfer_status sim_handle::submit_read(std::uint8_t endpoint, std::span<std::uint8_t> buffer, completion done) {
  if (!port_->present()) return transfer_status::no_device;
  auto read = std::make_shared<read_request>();
  read->endpoint = endpoint;
  read->buffer = buffer;
  read->done = std::move(done);
  bool wake;
  {
    std::lock_guard lock(reader_->mutex);
    reader_->queue.push_back(std::move(read));
    // Started under the lock: the new thread takes the same mutex first, so it sees the read
    // already queued and the thread member set.
    if (!reader_->thread.joinable()) reader_->thread = std::thread(serve_reads, reader_, this);
    // A read submitted from a completion, as a continuous reader does, finds
    // the reader busy: it takes the read when it looks at the queue again.
    wake = reader_->idle;
  }
  if (wake) reader_->changed.notify_all();
  return transfer_status::ok;
}

// Only marks the reads and does not wait. They stay queued, and each still completes in its turn
// on the reader thread.
void sim_handle::cancel_reads(std::uint8_t endpoint) {
  {
    std::lock_guard lock(reader_->mutex);
    for (const auto& read : reader_->queue) {
      if (read->endpoint == endpoint) read->cancelled = true;
    }
  }
  port_->notify();
}

void sim_handle::serve_reads(std::shared_ptr<reader_state> state, sim_handle* handle) {
  std::unique_lock lock(state->mutex);
  while (true) {
    state->idle = true;
    state->changed.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
    state->idle = false;
    if (state->stopping) break;
    // Stays at the front of the queue while it is served, so that cancel_reads() and the
    // destructor can still mark it.
    const auto read = state->queue.front();
    lock.unlock();
    // Runs unlocked and without a time limit, so the completion may submit or cancel reads itself.
    const auto result = handle->bulk(read->endpoint, read->buffer, {}, &read->cancelled);
    read->done(result);
    // The completion may have destroyed the handle; from here on only the shared state is touched.
    lock.lock();
    // Removed before the loop can end, so a finished read is not among those completed as
    // cancelled below.
    state->queue.pop_front();
  }
  // Reads still queued when the handle goes complete as cancelled, so every
  // read completes exactly once.
  auto left = std::move(state->queue);
  lock.unlock();
  for (const auto& read : left) read->done({transfer_status::cancelled, 0});
}

}  // namespace tq::usb
