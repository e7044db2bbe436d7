/*
 * DriverEntry registers device_add, which gives each device a context, a timer, an interface and a
 * default queue; device_control then handles the requests by control code. Pended requests wait in
 * the context's deque under its lock, and are ended by a later request, by cancellation or by a
 * file close. Whoever wins the cancel routine completes the request, so it is completed once.
 */
#include <cstring>
#include <deque>

#include "test_driver.h"
#include "tq/driverhost/framework.h"

// A driver with just enough to exercise the host's requests: echo,
// pending with a cancel routine, completion of a pended request, the file
// close that ends what is pended, and a completion through a timer and a
// work item.
namespace {

namespace dh = tq::driverhost;
using namespace tq::win32;

struct context {
  dh::spin_lock lock;
  std::deque<dh::request*> pended;
  dh::timer* timer = nullptr;
  dh::request* later = nullptr;  // the request the timer's work item completes
};

context* of(dh::device& device) { return device.context<context>(); }

void complete_later(dh::work_item& item) {
  (*item.context<context*>())->later->complete(STATUS_SUCCESS, 0);
  item.remove();
}

void queue_completion(dh::timer& timer) {
  context* c = of(timer.parent());
  dh::work_item* item = nullptr;
  if (!NT_SUCCESS(dh::work_item::create(timer.parent(), complete_later, "later", &item))) {
    c->later->complete(STATUS_INSUFFICIENT_RESOURCES, 0);
    return;
  }
  *item->create_context<context*>() = c;
  // Queued only after its context is set, since complete_later reads the device context through
  // it.
  item->enqueue();
}

void cancel(dh::device& device, dh::request& request) {
  // Released before c->lock is taken, so this routine never holds both locks at once.
  request.release_cancel_lock();
  {
    context* c = of(device);
    c->lock.acquire();
    // Finds nothing when take_oldest has already popped the request; completing it is still left
    // to this routine.
    std::erase(c->pended, &request);
    c->lock.release();
  }
  request.complete(STATUS_CANCELLED, 0);
}

// Takes the oldest pended request whose cancel routine can still be cleared.
dh::request* take_oldest(context* c) {
  c->lock.acquire();
  dh::request* taken = nullptr;
  while (!c->pended.empty() && taken == nullptr) {
    dh::request* front = c->pended.front();
    c->pended.pop_front();
    // A failed clear means cancellation has begun: the request is dropped from the list here and
    // cancel completes it.
    if (front->clear_cancel_routine()) taken = front;
  }
  c->lock.release();
  return taken;
}

void device_control(dh::queue& queue, dh::request& request, std::size_t, std::size_t input_length, std::uint32_t code) {
  context* c = of(queue.queue_device());
  if (code == host_test::code_echo) {
    void* buffer = nullptr;
    // Requiring 8 bytes also keeps input_length - 8 below from wrapping around.
    if (!NT_SUCCESS(request.retrieve_input_buffer(8, &buffer, nullptr))) {
      request.complete(STATUS_BUFFER_TOO_SMALL, 0);
      return;
    }
    // Copied out first, because the move below overwrites the header in the same buffer.
    std::uint32_t header[2];
    std::memcpy(header, buffer, sizeof header);
    // The output starts with the input's bytes after the header.
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::memmove(bytes, bytes + 8, input_length - 8);
    // Clears the stale tail: with 12 bytes of input, bytes 8 to 11 move to 0 to 3 and bytes 4 to
    // 11 become zero.
    std::memset(bytes + input_length - 8, 0, 8);
    request.complete(static_cast<NTSTATUS>(header[0]), header[1]);
  } else if (code == host_test::code_pend) {
    // Held across both steps, so take_oldest cannot meet the request before its cancel routine is
    // set.
    c->lock.acquire();
    c->pended.push_back(&request);
    request.mark_pending(cancel);
    c->lock.release();
  } else if (code == host_test::code_complete_one) {
    if (dh::request* oldest = take_oldest(c)) oldest->complete(STATUS_SUCCESS, 0);
    request.complete(STATUS_SUCCESS, 0);
  } else if (code == host_test::code_complete_later) {
    // Stored before the timer starts, as the timer and work item callbacks find the request only
    // here.
    c->later = &request;
    c->timer->start(0);
  } else {
    request.complete(STATUS_INVALID_DEVICE_REQUEST, 0);
  }
}

// Drains the whole device's list; requests already being cancelled are left to their cancel
// routine.
void file_close(dh::device& device, dh::file_object&) {
  while (dh::request* pended = take_oldest(of(device))) pended->complete(STATUS_CANCELLED, 0);
}

NTSTATUS device_add(dh::driver&, dh::device_init& init) {
  dh::file_callbacks files;
  files.file_close = file_close;
  init.set_file_callbacks(files);
  dh::device* device = nullptr;
  NTSTATUS status = init.create_device(&device);
  if (!NT_SUCCESS(status)) return status;
  status = dh::timer::create(*device, queue_completion, &device->create_context<context>()->timer);
  if (!NT_SUCCESS(status)) return status;
  status = device->create_device_interface(host_test::test_guid);
  if (!NT_SUCCESS(status)) return status;
  dh::queue_config queue;
  queue.io_device_control = device_control;
  // The queue comes last, so the context and timer exist before device_control can run.
  return device->create_default_queue(queue, nullptr);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(dh::driver* driver, const char*) {
  dh::driver_config config;
  config.device_add = device_add;
  return driver->create(config);
}
