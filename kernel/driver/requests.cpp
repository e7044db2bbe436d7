/*
 * Carries out the control codes that need one or two vendor requests, and supplies the request
 * helper that the streaming code also uses to start and stop the board. devpipe_ioctl_vendor_code
 * checks the record's size, fetches the buffer for the code's direction, runs the code and
 * completes the request. The I2C codes take two board requests each and hold I2cLock across the
 * pair. Everything sent to the board passes through devpipe_vendor_request, which needs the USB
 * target created when the hardware was prepared.
 */
#include <cstring>

#include "devpipe_driver.h"

// The codes that only talk to the board through vendor requests on
// endpoint 0, sent synchronously on the caller's thread without the spin
// lock held.
namespace devpipe {
namespace {

using namespace tq::win32;

// The time-out of an I2C read's request 8 is the record's; 0 would mean
// "none" to the USB layer, so it gets the default instead.
std::uint32_t read_timeout(std::uint32_t timeout_ms) {
  return timeout_ms == 0 ? DEVPIPE_REQUEST_TIMEOUT_MS : timeout_ms;
}

// Holds the device's I2cLock for a scope, so that the two requests of an I2C operation stay
// together. Without it, another caller could replace the register address, or run its own write,
// between the first request and the second. The early returns release the lock through the
// destructor.
class i2c_guard {
 public:
  explicit i2c_guard(DEVICE_CONTEXT* context) : lock_(context->I2cLock) { lock_.acquire(); }
  ~i2c_guard() { lock_.release(); }
  i2c_guard(const i2c_guard&) = delete;
  i2c_guard& operator=(const i2c_guard&) = delete;

 private:
  dh::spin_lock& lock_;
};

// Bytes the code checks: the record's size in the direction it travels.
std::size_t record_size(std::uint32_t code) {
  switch (code) {
    case DEVPIPE_IOCTL_GET_MAX_PACKET_SIZE:
      return DEVPIPE_MAX_PACKET_SIZE_OUTPUT;
    case DEVPIPE_IOCTL_GET_FIRM_VRESION:
      return DEVPIPE_FIRM_VERSION_OUTPUT;
    case DEVPIPE_IOCTL_FX3_PUT_CHAR:
      return sizeof(DEVPIPE_FX3_CHARS);
    case DEVPIPE_IOCTL_FX3_GET_CHAR:
      return DEVPIPE_TEXT_LENGTH;
    case DEVPIPE_IOCTL_I2C_WRITE:
      return sizeof(DEVPIPE_I2C_WRITE_PARAMS);
    case DEVPIPE_IOCTL_I2C_READ:
      return sizeof(DEVPIPE_I2C_READ_PARAMS);
    case DEVPIPE_IOCTL_BOARD_RESET:
      return DEVPIPE_BOARD_RESET_INPUT;
    // Codes without a case are sized as a ping, matching the default in devpipe_ioctl_vendor_code;
    // the two switches must change together.
    default:
      return DEVPIPE_BOARD_PING_OUTPUT;
  }
}

NTSTATUS i2c_write(DEVICE_CONTEXT* context, unsigned char* record) {
  DEVPIPE_I2C_WRITE_PARAMS params;
  std::memcpy(&params, record, sizeof params);
  i2c_guard pair(context);
  // The data stage is register_address[4] followed by data[256].
  NTSTATUS status = devpipe_vendor_request(
      context, DEVPIPE_REQUEST_I2C_WRITE, static_cast<std::uint16_t>(params.length),
      static_cast<std::uint16_t>(params.device_address), record + offsetof(DEVPIPE_I2C_WRITE_PARAMS, register_address),
      DEVPIPE_REQUEST_TIMEOUT_MS, nullptr);
  if (!NT_SUCCESS(status)) return status;
  // A successful transfer only shows that the request reached the board. The outcome of the write
  // itself is fetched separately, and a nonzero result word turns into an error.
  std::uint32_t result = 0;
  status =
      devpipe_vendor_request(context, DEVPIPE_REQUEST_I2C_RESULT, 0, 0, &result, DEVPIPE_REQUEST_TIMEOUT_MS, nullptr);
  if (!NT_SUCCESS(status)) return status;
  return result == 0 ? STATUS_SUCCESS : STATUS_DRIVER_INTERNAL_ERROR;
}

NTSTATUS i2c_read(DEVICE_CONTEXT* context, unsigned char* record) {
  DEVPIPE_I2C_READ_PARAMS params;
  // Only the fields before data are copied, so params.data stays uninitialised and must not be
  // read. The bytes from the board go straight into the record, behind those fields.
  std::memcpy(&params, record, offsetof(DEVPIPE_I2C_READ_PARAMS, data));
  i2c_guard pair(context);
  // The 32-bit register address travels in the two 16-bit setup fields, high half first:
  // 0x00012345 gives value 0x0001 and index 0x2345.
  NTSTATUS status = devpipe_vendor_request(
      context, DEVPIPE_REQUEST_I2C_ADDRESS, static_cast<std::uint16_t>(params.register_address >> 16),
      static_cast<std::uint16_t>(params.register_address & 0xFFFF), nullptr, DEVPIPE_REQUEST_TIMEOUT_MS, nullptr);
  if (!NT_SUCCESS(status)) return status;
  std::uint32_t transferred = 0;
  status = devpipe_vendor_request(context, DEVPIPE_REQUEST_I2C_READ, static_cast<std::uint16_t>(params.length),
                                  static_cast<std::uint16_t>(params.device_address),
                                  record + offsetof(DEVPIPE_I2C_READ_PARAMS, data), read_timeout(params.timeout_ms),
                                  &transferred);
  if (!NT_SUCCESS(status)) return status;
#ifdef DEVPIPE_MPSOC
  // In this build a request for 16 bytes that brings 10 fails; in the other build it succeeds and
  // the count is not looked at.
  if (transferred < params.length) return STATUS_DRIVER_INTERNAL_ERROR;
#endif
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS devpipe_vendor_request(DEVICE_CONTEXT* context, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                void* data, std::uint32_t timeout_ms, std::uint32_t* transferred) {
  dh::setup_packet setup;
  setup.request_type = devpipe_request_type(request);
  setup.request = request;
  setup.value = value;
  setup.index = index;
  // The data stage's length depends on the request code alone, not on value or on what the caller
  // passes. For a request with a data stage, data must therefore point to at least that many
  // bytes.
  const std::uint16_t length = devpipe_request_data_length(request);
  const NTSTATUS status = context->UsbDevice->send_control_transfer(setup, data, length, timeout_ms, transferred);
  // A time-out keeps its own status so that callers can tell it apart; other failures become one
  // general error.
  if (NT_SUCCESS(status) || status == STATUS_IO_TIMEOUT) return status;
  return STATUS_DRIVER_INTERNAL_ERROR;
}

void devpipe_ioctl_vendor_code(DEVICE_CONTEXT* context, dh::request& request, std::size_t length, std::uint32_t code) {
  const std::size_t needed = record_size(code);
  void* buffer = nullptr;
  const bool output = devpipe_ioctl_is_read_type(code) != 0;
  // The length is tested first, so a short record is refused without asking for the buffer. After
  // this check the cases below can rely on needed bytes being present.
  const NTSTATUS retrieved = length < needed ? STATUS_BUFFER_TOO_SMALL
                             : output        ? request.retrieve_output_buffer(needed, &buffer, nullptr)
                                             : request.retrieve_input_buffer(needed, &buffer, nullptr);
  if (!NT_SUCCESS(retrieved)) {
    request.complete(retrieved == STATUS_BUFFER_TOO_SMALL ? retrieved : STATUS_DRIVER_INTERNAL_ERROR, 0);
    return;
  }
  auto* bytes = static_cast<unsigned char*>(buffer);
  NTSTATUS status = STATUS_SUCCESS;
  switch (code) {
    case DEVPIPE_IOCTL_GET_MAX_PACKET_SIZE:
      // Answered from the value saved when the hardware was prepared, without asking the board.
      std::memcpy(bytes, &context->MaximumPacketSize, sizeof(std::uint32_t));
      break;
    case DEVPIPE_IOCTL_GET_FIRM_VRESION: {
      // Bytes the board does not send keep the preset.
      std::uint32_t version = DEVPIPE_FIRMWARE_PRESET;
      status = devpipe_vendor_request(context, DEVPIPE_REQUEST_FIRMWARE, 0, 0, &version, DEVPIPE_REQUEST_TIMEOUT_MS,
                                      nullptr);
      // The reply lands in a local first, so a failed request leaves the caller's buffer as it
      // was.
      if (NT_SUCCESS(status)) std::memcpy(bytes, &version, sizeof version);
      break;
    }
    case DEVPIPE_IOCTL_FX3_PUT_CHAR: {
      std::uint32_t text_length = 0;
      // The record starts with the text's length, which goes into the value field, while the data
      // stage starts at the text itself.
      std::memcpy(&text_length, bytes, sizeof text_length);
      status = devpipe_vendor_request(context, DEVPIPE_REQUEST_PUT_TEXT, static_cast<std::uint16_t>(text_length), 0,
                                      bytes + offsetof(DEVPIPE_FX3_CHARS, text), DEVPIPE_REQUEST_TIMEOUT_MS, nullptr);
      break;
    }
    case DEVPIPE_IOCTL_FX3_GET_CHAR:
      status =
          devpipe_vendor_request(context, DEVPIPE_REQUEST_GET_TEXT, 0, 0, bytes, DEVPIPE_REQUEST_TIMEOUT_MS, nullptr);
      break;
    case DEVPIPE_IOCTL_I2C_WRITE:
      status = i2c_write(context, bytes);
      break;
    case DEVPIPE_IOCTL_I2C_READ:
      status = i2c_read(context, bytes);
      break;
    case DEVPIPE_IOCTL_BOARD_RESET: {
      std::uint32_t value = 0;
      std::memcpy(&value, bytes, sizeof value);
      // The reset word is split like a register address: 0x00020001 sends value 2 and index 1.
      status = devpipe_vendor_request(context, DEVPIPE_REQUEST_BOARD_RESET, static_cast<std::uint16_t>(value >> 16),
                                      static_cast<std::uint16_t>(value & 0xFFFF), nullptr, DEVPIPE_REQUEST_TIMEOUT_MS,
                                      nullptr);
      break;
    }
    default:
      status = devpipe_vendor_request(context, DEVPIPE_REQUEST_PING, 0, 0, bytes, DEVPIPE_REQUEST_TIMEOUT_MS, nullptr);
      break;
  }
  request.complete(status, NT_SUCCESS(status) ? length : 0);
}

}  // namespace devpipe
