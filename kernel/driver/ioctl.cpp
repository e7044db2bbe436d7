#include <algorithm>
#include <cstring>

#include "devpipe_driver.h"

// The `ioctl` unit: the streaming codes, the continuous reader's read
// complete routine, the copy and stop work items, the stop path, the cancel
// routine of a pended GET_FRAME_DATA and the drain timer.
namespace devpipe {
namespace {

using namespace tq::win32;

constexpr std::uint32_t drain_due_ms = 10;

class spin_guard {
 public:
  explicit spin_guard(dh::spin_lock& lock) : lock_(lock) { lock_.acquire(); }
  ~spin_guard() { lock_.release(); }
  spin_guard(const spin_guard&) = delete;
  spin_guard& operator=(const spin_guard&) = delete;

 private:
  dh::spin_lock& lock_;
};

void free_chunks(FRAME_NODE* frame) {
  for (CHUNK_NODE* chunk = frame->Chunks; chunk != nullptr;) {
    CHUNK_NODE* next = chunk->Next;
    dh::unlock_pages(chunk->Mdl);
    dh::free_mdl(chunk->Mdl);
    dh::pool_free(chunk);
    chunk = next;
  }
  frame->Chunks = nullptr;
}

void free_frames(FRAME_NODE* frame) {
  while (frame != nullptr) {
    FRAME_NODE* next = frame->Next;
    free_chunks(frame);
    dh::pool_free(frame);
    frame = next;
  }
}

void append(FRAME_NODE*& list, FRAME_NODE* frame) {
  frame->Next = nullptr;
  FRAME_NODE** tail = &list;
  while (*tail != nullptr) tail = &(*tail)->Next;
  *tail = frame;
}

// Under the spin lock: the ended frames whose copies have all finished move
// to the completed list, up to the first one still being copied into.
void move_finished_frames(DEVICE_CONTEXT* context) {
  while (context->EndedFrames != nullptr && context->EndedFrames->CopiesDone) {
    FRAME_NODE* frame = context->EndedFrames;
    context->EndedFrames = frame->Next;
    append(context->CompletedFrames, frame);
  }
}

// A pended GET_FRAME_DATA taken from the context under the spin lock, to be
// completed after it is released.
struct taken_request {
  dh::request* request = nullptr;
  std::size_t output_length = 0;
  FRAME_NODE* frame = nullptr;  // handed out with success
};

// Takes the pended request when its cancel routine can still be cleared;
// otherwise the running routine owns it and the frame stays first.
taken_request take_pended(DEVICE_CONTEXT* context, bool with_frame) {
  taken_request taken;
  if (context->PendedRequest == nullptr || !context->PendedRequest->clear_cancel_routine()) return taken;
  taken.request = context->PendedRequest;
  taken.output_length = context->PendedOutputLength;
  context->PendedRequest = nullptr;
  context->PendedOutputLength = 0;
  if (with_frame) {
    taken.frame = context->CompletedFrames;
    context->CompletedFrames = taken.frame->Next;
  }
  return taken;
}

void hand_out(dh::request& request, FRAME_NODE* frame, std::size_t output_length) {
  void* buffer = nullptr;
  request.retrieve_output_buffer(sizeof(DEVPIPE_FRAME_DATA), &buffer, nullptr);
  DEVPIPE_FRAME_DATA data{frame->UserAddress, frame->Total};
  std::memcpy(buffer, &data, sizeof data);
  dh::pool_free(frame);
  request.complete(STATUS_SUCCESS, output_length);
}

void complete_taken(const taken_request& taken, NTSTATUS status) {
  if (taken.request == nullptr) return;
  if (taken.frame != nullptr) {
    hand_out(*taken.request, taken.frame, taken.output_length);
  } else {
    taken.request->complete(status, 0);
  }
}

// Ends streaming when it runs: the pipe's target stops (reads in flight
// cancelled, no read complete running afterwards). Never under the lock.
void stop_reading(DEVICE_CONTEXT* context) {
  bool was_streaming;
  {
    spin_guard lock(context->Lock);
    was_streaming = context->StreamingState != 0;
    context->StreamingState = 0;
  }
  if (was_streaming) context->BulkReadPipe->stop_cancelling_sent_io();
}

void wait_for_work_items(DEVICE_CONTEXT* context) {
  for (;;) {
    {
      spin_guard lock(context->Lock);
      if (context->WorkItemsInFlight == 0) return;
    }
    context->WorkItemsDone.wait();
  }
}

// Under the spin lock.
bool queue_work_item(DEVICE_CONTEXT* context, void (*routine)(dh::work_item&), const char* kind,
                     const XFERTASKLET_CONTEXT& values) {
  dh::work_item* item = nullptr;
  if (!NT_SUCCESS(dh::work_item::create(*context->Device, routine, kind, &item))) return false;
  *item->create_context<XFERTASKLET_CONTEXT>() = values;
  if (context->WorkItemsInFlight++ == 0) context->WorkItemsDone.clear();
  item->enqueue();
  return true;
}

// Under the spin lock, at the end of a work item's routine or of a copy.
void work_item_done(DEVICE_CONTEXT* context) {
  if (--context->WorkItemsInFlight == 0) context->WorkItemsDone.set();
}

// Under the spin lock: the copy joins the device's copy queue, which counts
// it in flight, and the copy work item is queued unless it runs already.
bool queue_copy(DEVICE_CONTEXT* context, const XFERTASKLET_CONTEXT& values) {
  auto* node = static_cast<COPY_NODE*>(dh::pool_allocate(*context->Device, sizeof(COPY_NODE)));
  if (node == nullptr) return false;
  if (!context->CopyItemQueued) {
    XFERTASKLET_CONTEXT worker{};
    worker.DeviceContext = context;
    if (!queue_work_item(context, devpipe_evt_copy_work_item, "copy", worker)) {
      dh::pool_free(node);
      return false;
    }
    context->CopyItemQueued = 1;
  } else if (context->WorkItemsInFlight++ == 0) {
    context->WorkItemsDone.clear();
  }
  // The queued item counts as this copy's; it counts none of its own.
  node->Copy = values;
  node->Next = nullptr;
  if (context->CopyQueue == nullptr) {
    context->CopyQueue = node;
  } else {
    context->CopyQueueLast->Next = node;
  }
  context->CopyQueueLast = node;
  return true;
}

// One copy of the queue, then the frame's books; the spin lock is not held.
void run_copy(const XFERTASKLET_CONTEXT& copy) {
  DEVICE_CONTEXT* context = copy.DeviceContext;
  if (copy.Chunk != nullptr && copy.BytesToCopy != 0) {
    std::memcpy(copy.Chunk->SystemAddress, copy.Memory->buffer(), copy.BytesToCopy);
  }
  taken_request pended;
  {
    spin_guard lock(context->Lock);
    FRAME_NODE* frame = copy.Frame;
    if (frame->PendingCopies > 0) {
      --frame->PendingCopies;
    } else {
      free_chunks(frame);
      frame->CopiesDone = 1;
      const bool was_empty = context->CompletedFrames == nullptr;
      move_finished_frames(context);
      if (was_empty && context->CompletedFrames != nullptr) pended = take_pended(context, true);
    }
    work_item_done(context);
  }
  complete_taken(pended, STATUS_SUCCESS);
  copy.Memory->dereference();
}

bool is_open(DEVICE_CONTEXT* context) {
  spin_guard lock(context->Lock);
  return context->OpenState == 2;
}

}  // namespace

void devpipe_ioctl_open(DEVICE_CONTEXT* context, dh::request& request, std::size_t input_length) {
  NTSTATUS status = STATUS_SUCCESS;
  {
    spin_guard lock(context->Lock);
    void* buffer = nullptr;
    DEVPIPE_OPEN_PARAMS params{};
    if (context->OpenState == 2) {
      status = STATUS_DEVICE_ALREADY_ATTACHED;
    } else if (input_length < sizeof params ||
               !NT_SUCCESS(request.retrieve_input_buffer(sizeof params, &buffer, nullptr))) {
      status = STATUS_BUFFER_TOO_SMALL;
    } else {
      std::memcpy(&params, buffer, sizeof params);
      if (params.frame_buffer_size == 0 || params.transfer_length == 0) {
        status = STATUS_DRIVER_INTERNAL_ERROR;
      } else if (context->OpenState == 0) {
        dh::continuous_reader_config reader;
        reader.transfer_length = params.transfer_length;
        reader.num_pending_reads = params.num_pending_reads;
        reader.read_complete = devpipe_evt_read_complete;
        reader.context = context;
        if (!NT_SUCCESS(context->BulkReadPipe->configure_continuous_reader(reader))) {
          status = STATUS_DRIVER_INTERNAL_ERROR;
        }
      } else if (params.transfer_length != context->TransferLength ||
                 params.num_pending_reads != context->NumPendingReads) {
        status = STATUS_INVALID_DEVICE_STATE;
      }
      if (NT_SUCCESS(status)) {
        context->FrameBufferSize = params.frame_buffer_size;
        context->TransferLength = params.transfer_length;
        context->NumPendingReads = params.num_pending_reads;
        context->OpenState = 2;
      }
    }
  }
  request.complete(status, 0);
}

void devpipe_ioctl_close(DEVICE_CONTEXT* context, dh::request& request) {
  devpipe_stop_streaming(context);
  request.complete(STATUS_SUCCESS, 0);
}

void devpipe_ioctl_start_capture(DEVICE_CONTEXT* context, dh::request& request) {
  NTSTATUS refusal = STATUS_PENDING;  // none: go on
  {
    spin_guard lock(context->Lock);
    if (context->OpenState != 2) {
      refusal = STATUS_DEVICE_NOT_READY;
    } else if (context->StreamingState != 0) {
      refusal = STATUS_SUCCESS;  // already streaming: nothing is sent
    } else if (context->PostedFrames == nullptr) {
      refusal = STATUS_DEVICE_NOT_READY;
    }
  }
  if (refusal != STATUS_PENDING) {
    request.complete(refusal, 0);
    return;
  }
  // Copies of the head frame from before a STOP_CAPTURE must not complete
  // the frame being refilled, and a stop item queued for data that came
  // after it must not stop the board again once it has started.
  wait_for_work_items(context);
  NTSTATUS status =
      devpipe_vendor_request(context, DEVPIPE_REQUEST_START, 0, 0, nullptr, DEVPIPE_REQUEST_TIMEOUT_MS, nullptr);
  if (!NT_SUCCESS(status)) {
    request.complete(status, 0);
    return;
  }
  {
    spin_guard lock(context->Lock);
    if (FRAME_NODE* head = context->PostedFrames) {
      head->Total = 0;
      head->PendingCopies = 0;
      for (CHUNK_NODE* chunk = head->Chunks; chunk != nullptr; chunk = chunk->Next) chunk->Used = 0;
    }
    context->StreamingState = 1;
  }
  if (!NT_SUCCESS(context->BulkReadPipe->start())) {
    devpipe_vendor_request(context, DEVPIPE_REQUEST_STOP, 0, 0, nullptr, DEVPIPE_REQUEST_TIMEOUT_MS, nullptr);
    {
      spin_guard lock(context->Lock);
      context->StreamingState = 0;
    }
    status = STATUS_DRIVER_INTERNAL_ERROR;
  }
  request.complete(status, 0);
}

void devpipe_ioctl_stop_capture(DEVICE_CONTEXT* context, dh::request& request) {
  if (!is_open(context)) {
    request.complete(STATUS_DEVICE_NOT_READY, 0);
    return;
  }
  const NTSTATUS status =
      devpipe_vendor_request(context, DEVPIPE_REQUEST_STOP, 0, 0, nullptr, DEVPIPE_REQUEST_TIMEOUT_MS, nullptr);
  if (!NT_SUCCESS(status)) {
    request.complete(status, 0);
    return;
  }
  // Reads already on their way complete during the drain; the waiting
  // thread sleeps until the timer routine has run.
  context->Drained.clear();
  context->DrainTimer->start(drain_due_ms);
  context->Drained.wait();
  context->DrainTimer->stop();
  stop_reading(context);
  // The caller may free its buffers once the stop returns: copies queued
  // before it finish first, as they do before the close and the next start.
  wait_for_work_items(context);
  taken_request pended;
  {
    spin_guard lock(context->Lock);
    pended = take_pended(context, false);
  }
  complete_taken(pended, STATUS_CANCELLED);
  request.complete(STATUS_SUCCESS, 0);
}

namespace {

// Locks one piece of the caller's buffer, inside the locked `whole`, for
// writing and appends its chunk.
NTSTATUS add_chunk(DEVICE_CONTEXT* context, dh::mdl* whole, CHUNK_NODE**& tail, std::uint64_t address,
                   std::size_t length) {
  auto* chunk = static_cast<CHUNK_NODE*>(dh::pool_allocate(*context->Device, sizeof(CHUNK_NODE)));
  if (chunk == nullptr) return STATUS_DRIVER_INTERNAL_ERROR;
  void* user = reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
  chunk->Mdl = dh::allocate_mdl(*context->Device, user, length);
  if (chunk->Mdl == nullptr) {
    dh::pool_free(chunk);
    return STATUS_SECTION_NOT_EXTENDED;
  }
  const NTSTATUS locked = dh::build_partial_mdl(whole, chunk->Mdl);
  if (!NT_SUCCESS(locked)) {
    dh::free_mdl(chunk->Mdl);
    dh::pool_free(chunk);
    return locked;
  }
  chunk->SystemAddress = dh::system_address(chunk->Mdl);
  if (chunk->SystemAddress == nullptr) {
    dh::unlock_pages(chunk->Mdl);
    dh::free_mdl(chunk->Mdl);
    dh::pool_free(chunk);
    return STATUS_SECTION_NOT_EXTENDED;
  }
  chunk->Length = length;
  // The zero goes into the piece's own bytes only: a last piece may be
  // shorter than four.
  std::memset(chunk->SystemAddress, 0, std::min<std::size_t>(length, sizeof(std::uint32_t)));
  *tail = chunk;
  tail = &chunk->Next;
  return STATUS_SUCCESS;
}

}  // namespace

void devpipe_ioctl_put_frame_buffer(DEVICE_CONTEXT* context, dh::request& request, std::size_t input_length) {
  std::uint64_t frame_buffer_size = 0;
  std::uint32_t transfer_length = 0;
  bool open;
  {
    spin_guard lock(context->Lock);
    open = context->OpenState == 2;
    frame_buffer_size = context->FrameBufferSize;
    transfer_length = context->TransferLength;
  }
  void* buffer = nullptr;
  if (!open) {
    request.complete(STATUS_DEVICE_NOT_READY, 0);
    return;
  }
  if (input_length < DEVPIPE_PUT_FRAME_BUFFER_INPUT ||
      !NT_SUCCESS(request.retrieve_input_buffer(DEVPIPE_PUT_FRAME_BUFFER_INPUT, &buffer, nullptr))) {
    request.complete(STATUS_BUFFER_TOO_SMALL, 0);
    return;
  }
  std::uint64_t address = 0;
  std::memcpy(&address, buffer, sizeof address);
  if (address == 0) {
    request.complete(STATUS_DRIVER_INTERNAL_ERROR, 0);
    return;
  }
  auto* frame = static_cast<FRAME_NODE*>(dh::pool_allocate(*context->Device, sizeof(FRAME_NODE)));
  if (frame == nullptr) {
    request.complete(STATUS_DRIVER_INTERNAL_ERROR, 0);
    return;
  }
  // The whole buffer is probed once (one pass over its pages), and each
  // chunk locks its piece as a partial list of it: a post costs one probe,
  // not one per transfer_length.
  NTSTATUS status = STATUS_SUCCESS;
  dh::mdl* whole = nullptr;
  if (address + frame_buffer_size < address) {
    // An address range that wraps around is no user memory.
    status = STATUS_ACCESS_VIOLATION;
  } else {
    whole = dh::allocate_mdl(*context->Device, reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)),
                             static_cast<std::size_t>(frame_buffer_size));
    status = whole == nullptr ? STATUS_SECTION_NOT_EXTENDED : dh::probe_and_lock_pages_for_write(whole);
  }
  CHUNK_NODE** tail = &frame->Chunks;
  for (std::uint64_t offset = 0; offset < frame_buffer_size && NT_SUCCESS(status); offset += transfer_length) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(transfer_length, frame_buffer_size - offset));
    status = add_chunk(context, whole, tail, address + offset, length);
  }
  // The chunks hold their own locks; the whole list was only the probe.
  if (whole != nullptr) {
    dh::unlock_pages(whole);
    dh::free_mdl(whole);
  }
  if (!NT_SUCCESS(status)) {
    free_frames(frame);
    request.complete(status, 0);
    return;
  }
  frame->UserAddress = address;
  {
    spin_guard lock(context->Lock);
    append(context->PostedFrames, frame);
  }
  request.complete(STATUS_SUCCESS, 0);
}

void devpipe_ioctl_get_frame_data(DEVICE_CONTEXT* context, dh::request& request, std::size_t output_length) {
  NTSTATUS status = STATUS_SUCCESS;
  FRAME_NODE* frame = nullptr;
  {
    spin_guard lock(context->Lock);
    if (context->OpenState != 2) {
      status = STATUS_DEVICE_NOT_READY;
    } else if (output_length < sizeof(DEVPIPE_FRAME_DATA)) {
      status = STATUS_BUFFER_TOO_SMALL;
    } else if (context->CompletedFrames != nullptr) {
      frame = context->CompletedFrames;
      context->CompletedFrames = frame->Next;
    } else if (context->StreamingState == 0 || context->PendedRequest != nullptr) {
      // One pended request per device; a second one is refused and the
      // first stays pended.
      status = STATUS_DEVICE_NOT_READY;
    } else {
      context->PendedRequest = &request;
      context->PendedOutputLength = output_length;
      request.mark_pending(devpipe_cancel_get_frame_data);
      return;
    }
  }
  if (frame != nullptr) {
    hand_out(request, frame, output_length);
  } else {
    request.complete(status, 0);
  }
}

void devpipe_evt_read_complete(dh::usb_pipe&, dh::memory& buffer, std::size_t length, void* context_pointer) {
  if (length == 0) return;
  auto* context = static_cast<DEVICE_CONTEXT*>(context_pointer);
  spin_guard lock(context->Lock);
  XFERTASKLET_CONTEXT copy{};
  copy.DeviceContext = context;
  switch (context->StreamingState) {
    case 0:
      // The board is still sending: tell it again to stop, once per read.
      queue_work_item(context, devpipe_evt_stop_work_item, "stop", copy);
      return;
    case 1: {
      FRAME_NODE* frame = context->PostedFrames;
      if (frame == nullptr) return;
      CHUNK_NODE* chunk = frame->Chunks;
      while (chunk != nullptr && chunk->Used) chunk = chunk->Next;
      std::size_t to_copy = 0;
      if (chunk != nullptr) {
        chunk->Used = 1;
        to_copy = frame->Total + length > context->FrameBufferSize
                      ? static_cast<std::size_t>(context->FrameBufferSize - frame->Total)
                      : length;
        to_copy = std::min(to_copy, chunk->Length);
      }
      frame->Total += length;
      copy.Memory = &buffer;
      copy.BytesToCopy = to_copy;
      copy.Frame = frame;
      copy.Chunk = chunk;
      // A full read into a chunk continues the frame; anything else (a
      // short read, the buffer's end, or no chunk left) ends it.
      const bool continues = chunk != nullptr && to_copy == context->TransferLength;
      buffer.reference();
      if (!queue_copy(context, copy)) {
        buffer.dereference();
        return;
      }
      if (continues) {
        ++frame->PendingCopies;
      } else {
        context->PostedFrames = frame->Next;
        append(context->EndedFrames, frame);
        if (context->PostedFrames == nullptr) context->StreamingState = 2;
      }
      return;
    }
    default:
      // A read shorter than transfer_length ends a frame on the wire:
      // filling restarts at the next frame's first byte.
      if (length < context->TransferLength && context->PostedFrames != nullptr) context->StreamingState = 1;
      return;
  }
}

void devpipe_evt_copy_work_item(dh::work_item& item) {
  DEVICE_CONTEXT* context = item.context<XFERTASKLET_CONTEXT>()->DeviceContext;
  // Copies queued while one runs join this item: it ends with the queue.
  for (;;) {
    COPY_NODE* node;
    {
      spin_guard lock(context->Lock);
      node = context->CopyQueue;
      if (node == nullptr) {
        context->CopyItemQueued = 0;
        break;
      }
      context->CopyQueue = node->Next;
      if (context->CopyQueue == nullptr) context->CopyQueueLast = nullptr;
    }
    const XFERTASKLET_CONTEXT copy = node->Copy;
    dh::pool_free(node);
    run_copy(copy);
  }
  item.remove();
}

void devpipe_evt_stop_work_item(dh::work_item& item) {
  DEVICE_CONTEXT* context = item.context<XFERTASKLET_CONTEXT>()->DeviceContext;
  devpipe_vendor_request(context, DEVPIPE_REQUEST_STOP, 0, 0, nullptr, DEVPIPE_REQUEST_TIMEOUT_MS, nullptr);
  {
    spin_guard lock(context->Lock);
    work_item_done(context);
  }
  item.remove();
}

void devpipe_stop_streaming(DEVICE_CONTEXT* context) {
  if (context->BulkReadPipe == nullptr) return;  // never started
  stop_reading(context);
  // Copies queued before the stop still write into the chunks: the lists go
  // only after the last one, and nothing is appended afterwards.
  wait_for_work_items(context);
  FRAME_NODE* posted;
  FRAME_NODE* completed;
  taken_request pended;
  {
    spin_guard lock(context->Lock);
    posted = context->PostedFrames;
    completed = context->CompletedFrames;
    context->PostedFrames = nullptr;
    context->CompletedFrames = nullptr;
    pended = take_pended(context, false);
    if (context->OpenState != 0) context->OpenState = 1;
  }
  free_frames(posted);
  free_frames(completed);
  complete_taken(pended, STATUS_CANCELLED);
}

void devpipe_cancel_get_frame_data(dh::device& device, dh::request& request) {
  request.release_cancel_lock();
  DEVICE_CONTEXT* context = device_context(device);
  stop_reading(context);
  // Copies queued before the cancel finish first, as at a stop: whoever
  // fetches the completed frames once it returns finds every one of them.
  wait_for_work_items(context);
  {
    spin_guard lock(context->Lock);
    if (context->PendedRequest == &request) {
      context->PendedRequest = nullptr;
      context->PendedOutputLength = 0;
    }
  }
  request.complete(STATUS_CANCELLED, 0);
}

void devpipe_evt_timer(dh::timer& timer) { device_context(timer.parent())->Drained.set(); }

}  // namespace devpipe
