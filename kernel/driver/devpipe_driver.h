#pragma once

#include <cstddef>
#include <cstdint>

#include "devpipe/devpipe_ioctl.h"
#include "tq/driverhost/framework.h"

// The devpipe USB function driver: its contexts, frame and chunk nodes, and
// the callbacks the driver host calls. The same sources build the plain
// driver and, with DEVPIPE_MPSOC, the MPSoC one. Software tracing of the
// original compiles to nothing here.
namespace devpipe {

using tq::driverhost::NT_SUCCESS;
using tq::driverhost::NTSTATUS;
namespace dh = tq::driverhost;

struct DEVICE_CONTEXT;

// A piece of a posted frame buffer: transfer_length bytes of it (the last
// one may be shorter), locked for writing.
struct CHUNK_NODE {
  dh::mdl* Mdl;
  void* SystemAddress;
  std::size_t Length;
  std::uint8_t Used;
  CHUNK_NODE* Next;
};

struct FRAME_NODE {
  CHUNK_NODE* Chunks;
  std::uint64_t UserAddress;
  std::uint64_t Total;  // bytes the board sent for this frame
  std::uint32_t PendingCopies;
  std::uint8_t CopiesDone;  // its last copy has finished
  FRAME_NODE* Next;
};

struct DRIVER_CONTEXT {
  dh::device* Device;  // the device most recently created
};

struct DEVICE_CONTEXT {
  dh::usb_target* UsbDevice;
  dh::usb_interface* UsbInterface;
  dh::usb_pipe* BulkReadPipe;
  std::uint32_t MaximumPacketSize;
  dh::spin_lock Lock;
  dh::timer* DrainTimer;

  // The frame path; the spin lock guards all of it.
  std::uint32_t OpenState;  // 0 never opened, 1 closed after an open, 2 open
  std::uint64_t FrameBufferSize;
  FRAME_NODE* PostedFrames;
  FRAME_NODE* CompletedFrames;
  std::uint32_t StreamingState;  // 0 off, 1 filling the head posted frame, 2 dropping
  std::uint32_t TransferLength;
  std::uint8_t NumPendingReads;
  dh::request* PendedRequest;  // the packet is the request itself here
  std::size_t PendedOutputLength;
  dh::device* Device;
  dh::wait_flag Drained;

  // Frames whose reads have ended, in the order they ended, while copies
  // into them may still run. Copies of different frames finish in any
  // order; a frame joins the completed list only behind every frame that
  // ended before it, so frames are handed out in the order they arrived.
  FRAME_NODE* EndedFrames;

  // Copies and stop work items queued and not yet done: the stop path frees
  // the lists, and START_CAPTURE starts the board and resets the head frame,
  // only when none is left (a late stop item would stop the new stream).
  std::uint32_t WorkItemsInFlight;
  dh::wait_flag WorkItemsDone;

  // Copies waiting for the copy work item, in the order their reads ended.
  // One copy work item runs at a time and takes them all, so a stream of
  // reads queues one work item (and wakes one worker thread) per burst
  // rather than one per read; CopyItemQueued tells that it runs.
  struct COPY_NODE* CopyQueue;
  struct COPY_NODE* CopyQueueLast;
  std::uint8_t CopyItemQueued;
  // Holds an I2C request pair together across the vendor requests, so
  // callers on different handles never see each other's address or result.
  dh::spin_lock I2cLock;
};

// Context of a copy work item; a stop work item reads only DeviceContext.
struct XFERTASKLET_CONTEXT {
  dh::memory* Memory;  // referenced until the copy is done
  std::size_t BytesToCopy;
  FRAME_NODE* Frame;
  CHUNK_NODE* Chunk;  // null: the frame had no chunk left, nothing to copy
  DEVICE_CONTEXT* DeviceContext;
};

// A copy waiting in the device's copy queue.
struct COPY_NODE {
  XFERTASKLET_CONTEXT Copy;
  COPY_NODE* Next;
};

inline DEVICE_CONTEXT* device_context(dh::device& device) { return device.context<DEVICE_CONTEXT>(); }

// Framework callbacks (driver.cpp).
NTSTATUS devpipe_evt_device_add(dh::driver& driver, dh::device_init& init);
NTSTATUS devpipe_create_device(dh::driver& driver, dh::device_init& init);
NTSTATUS devpipe_queue_initialize(dh::device& device);
NTSTATUS devpipe_evt_prepare_hardware(dh::device& device);
NTSTATUS devpipe_evt_device_d0_exit(dh::device& device, dh::power_state target);
NTSTATUS devpipe_evt_device_file_create(dh::device& device, dh::file_object& file);
void devpipe_evt_file_close(dh::device& device, dh::file_object& file);
void devpipe_evt_io_device_control(dh::queue& queue, dh::request& request, std::size_t output_length,
                                   std::size_t input_length, std::uint32_t code);
void devpipe_evt_io_stop(dh::queue& queue, dh::request& request);

// The streaming codes and the frame path (ioctl.cpp).
void devpipe_ioctl_open(DEVICE_CONTEXT* context, dh::request& request, std::size_t input_length);
void devpipe_ioctl_close(DEVICE_CONTEXT* context, dh::request& request);
void devpipe_ioctl_start_capture(DEVICE_CONTEXT* context, dh::request& request);
void devpipe_ioctl_stop_capture(DEVICE_CONTEXT* context, dh::request& request);
void devpipe_ioctl_put_frame_buffer(DEVICE_CONTEXT* context, dh::request& request, std::size_t input_length);
void devpipe_ioctl_get_frame_data(DEVICE_CONTEXT* context, dh::request& request, std::size_t output_length);
void devpipe_evt_read_complete(dh::usb_pipe& pipe, dh::memory& buffer, std::size_t length, void* context);
void devpipe_evt_copy_work_item(dh::work_item& item);
void devpipe_evt_stop_work_item(dh::work_item& item);
void devpipe_stop_streaming(DEVICE_CONTEXT* context);
void devpipe_cancel_get_frame_data(dh::device& device, dh::request& request);
void devpipe_evt_timer(dh::timer& timer);

// The codes that only send vendor requests (requests.cpp).
void devpipe_ioctl_vendor_code(DEVICE_CONTEXT* context, dh::request& request, std::size_t length, std::uint32_t code);
// One vendor request on endpoint 0; a time-out passes through, any other
// failure becomes 0xC0000183.
NTSTATUS devpipe_vendor_request(DEVICE_CONTEXT* context, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                void* data, std::uint32_t timeout_ms, std::uint32_t* transferred);

}  // namespace devpipe
