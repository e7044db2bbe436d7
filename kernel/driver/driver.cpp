/*
 * Registers the driver, builds its device and routes I/O control codes to their handlers.
 * DriverEntry hands over the device-add callback, which sets the file and power callbacks, creates
 * the device and its zeroed context, and then publishes the interface and default queue. Preparing
 * the hardware fills the context with the USB target, read pipe and drain timer that the handlers
 * use. Power-down, file close and a queue stop all end in devpipe_stop_streaming, which works on
 * the device's state and not on a single handle's.
 */
#include "devpipe_driver.h"

// Driver entry, device creation, USB configuration at device start, and the
// callbacks that end streaming.
namespace devpipe {
namespace {

#ifdef DEVPIPE_MPSOC
// The same build flag also makes i2c_read in requests.cpp refuse short reads.
constexpr tq::win32::GUID interface_guid = DEVPIPE_GUID_DEVINTERFACE_DEVPIPE_MPSOC_INIT;
#else
constexpr tq::win32::GUID interface_guid = DEVPIPE_GUID_DEVINTERFACE_DEVPIPE_INIT;
#endif

}  // namespace

NTSTATUS devpipe_evt_device_add(dh::driver& driver, dh::device_init& init) {
  return devpipe_create_device(driver, init);
}

NTSTATUS devpipe_create_device(dh::driver& driver, dh::device_init& init) {
  dh::file_callbacks files;
  files.file_create = devpipe_evt_device_file_create;
  files.file_close = devpipe_evt_file_close;
  init.set_file_callbacks(files);

  dh::pnp_power_callbacks pnp;
  pnp.prepare_hardware = devpipe_evt_prepare_hardware;
  pnp.d0_exit = devpipe_evt_device_d0_exit;
  init.set_pnp_power_callbacks(pnp);

  dh::device* device = nullptr;
  NTSTATUS status = init.create_device(&device);
  if (!NT_SUCCESS(status)) return status;
  // The context comes zero-filled: open state 0, no frames, nothing pended.
  DEVICE_CONTEXT* context = device->create_context<DEVICE_CONTEXT>();
  // Both contexts are filled before the queue exists, because its callbacks reach their state
  // through the device context.
  driver.context<DRIVER_CONTEXT>()->Device = device;
  context->Device = device;

  status = device->create_device_interface(interface_guid);
  if (!NT_SUCCESS(status)) return status;
  return devpipe_queue_initialize(*device);
}

NTSTATUS devpipe_queue_initialize(dh::device& device) {
  dh::queue_config config;
  config.io_device_control = devpipe_evt_io_device_control;
  config.io_stop = devpipe_evt_io_stop;
  return device.create_default_queue(config, nullptr);
}

NTSTATUS devpipe_evt_prepare_hardware(dh::device& device) {
  DEVICE_CONTEXT* context = device_context(device);
  // A repeated prepare keeps the existing USB target and only selects the interface again.
  if (context->UsbDevice == nullptr) {
    const NTSTATUS status = device.create_usb_target(dh::USBD_CLIENT_CONTRACT_VERSION_602, &context->UsbDevice);
    if (!NT_SUCCESS(status)) return status;
  }
  NTSTATUS status = context->UsbDevice->select_single_interface(&context->UsbInterface);
  if (!NT_SUCCESS(status)) return status;
  dh::usb_pipe* pipe = context->UsbInterface->configured_pipe(0);
  // Pipe 0 must exist and be an IN pipe. On a first failure BulkReadPipe stays null, which
  // devpipe_stop_streaming checks before it touches the pipe.
  if (pipe == nullptr || !pipe->information().is_in()) return tq::win32::STATUS_DLL_INIT_FAILED;
  context->BulkReadPipe = pipe;
  // The read length is the caller's transfer_length, which open checks only for zero. It may
  // therefore be no multiple of the packet size, such as 1000 with 512-byte packets.
  pipe->disable_max_packet_size_check();
  context->MaximumPacketSize = pipe->information().maximum_packet_size;
  return dh::timer::create(device, devpipe_evt_timer, &context->DrainTimer);
}

NTSTATUS devpipe_evt_device_d0_exit(dh::device& device, dh::power_state) {
  // An open device drops from OpenState 2 to 1 here, so it must be opened again before capture.
  // That open must repeat the earlier transfer_length and num_pending_reads, because the
  // continuous reader is configured only from state 0.
  devpipe_stop_streaming(device_context(device));
  return tq::win32::STATUS_SUCCESS;
}

NTSTATUS devpipe_evt_device_file_create(dh::device&, dh::file_object&) { return tq::win32::STATUS_SUCCESS; }

void devpipe_evt_file_close(dh::device& device, dh::file_object&) { devpipe_stop_streaming(device_context(device)); }

void devpipe_evt_io_device_control(dh::queue& queue, dh::request& request, std::size_t output_length,
                                   std::size_t input_length, std::uint32_t code) {
  DEVICE_CONTEXT* context = device_context(queue.queue_device());
  const std::size_t length = devpipe_ioctl_is_read_type(code) ? output_length : input_length;
  switch (code) {
    case DEVPIPE_IOCTL_OPEN:
      devpipe_ioctl_open(context, request, length);
      break;
    case DEVPIPE_IOCTL_CLOSE:
      devpipe_ioctl_close(context, request);
      break;
    case DEVPIPE_IOCTL_START_CAPTURE:
      devpipe_ioctl_start_capture(context, request);
      break;
    case DEVPIPE_IOCTL_STOP_CAPTURE:
      devpipe_ioctl_stop_capture(context, request);
      break;
    case DEVPIPE_IOCTL_PUT_FRAME_BUFFER:
      devpipe_ioctl_put_frame_buffer(context, request, length);
      break;
    case DEVPIPE_IOCTL_GET_FRAME_DATA:
      devpipe_ioctl_get_frame_data(context, request, length);
      break;
    // A code added to this group also needs cases in record_size and devpipe_ioctl_vendor_code,
    // whose defaults treat it as a ping.
    case DEVPIPE_IOCTL_GET_MAX_PACKET_SIZE:
    case DEVPIPE_IOCTL_GET_FIRM_VRESION:
    case DEVPIPE_IOCTL_FX3_PUT_CHAR:
    case DEVPIPE_IOCTL_FX3_GET_CHAR:
    case DEVPIPE_IOCTL_I2C_WRITE:
    case DEVPIPE_IOCTL_I2C_READ:
    case DEVPIPE_IOCTL_BOARD_RESET:
    case DEVPIPE_IOCTL_BOARD_PING:
      devpipe_ioctl_vendor_code(context, request, length, code);
      break;
    default:
      request.complete(tq::win32::STATUS_INVALID_DEVICE_REQUEST, 0);
      break;
  }
}

void devpipe_evt_io_stop(dh::queue& queue, dh::request&) {
  devpipe_stop_streaming(device_context(queue.queue_device()));
}

}  // namespace devpipe

extern "C" __attribute__((visibility("default"))) tq::driverhost::NTSTATUS DriverEntry(tq::driverhost::driver* driver,
                                                                                       const char*) {
  tq::driverhost::driver_config config;
  config.device_add = devpipe::devpipe_evt_device_add;
  const tq::driverhost::NTSTATUS status = driver->create(config);
  if (!tq::driverhost::NT_SUCCESS(status)) return status;
  // devpipe_create_device writes through this context, so it must exist before the first device is
  // added.
  driver->create_context<devpipe::DRIVER_CONTEXT>();
  return status;
}
