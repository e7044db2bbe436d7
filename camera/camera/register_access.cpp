// Sensor registers and the registers behind the sensor's SPI master.
#include "camera/spi_access.h"
#include "camera/tq720_camera.h"
#include "tessera/log_manager.h"

namespace tessera {
namespace {

constexpr const char* camera_unreachable = "cannot access to camera";
constexpr const char* no_configuration = "current_configuration was not valid";

// Always returns false, so a caller can fill the error record and fail in one statement.
bool unreachable(tq720_error_details_t* error) {
  set_error(error, -7, camera_unreachable);
  return false;
}

}  // namespace

bool tq720::get_sensor_register(std::uint32_t address, std::uint8_t msb, std::uint8_t lsb, std::uint32_t* value,
                                tq720_error_details_t* error) {
  // An inverted range is refused before control_ is called and gives the same -7 as a failed
  // access. The control call takes lsb before msb, the reverse of this method's parameters.
  if (msb < lsb || !control_->read_sensor_register_field(address, lsb, msb, *value)) return unreachable(error);
  return succeed(error);
}

bool tq720::set_sensor_register(std::uint32_t address, std::uint8_t msb, std::uint8_t lsb, std::uint32_t value,
                                tq720_error_details_t* error) {
  if (msb < lsb || !control_->write_sensor_register_field(address, lsb, msb, value)) return unreachable(error);
  return succeed(error);
}

// The uid in processor_uid_ wins over the handler's. start() resets it to no_uid before running a
// configuration task, and until it is set again the handler's current uid decides.
std::uint32_t tq720::spi_uid() const {
  const std::uint32_t processed = processor_uid_.load(std::memory_order_acquire);
  return processed != no_uid ? processed : handler_->current_uid();
}

// Null means the error record is already filled, so callers just return false. Both callers take
// the gate first and keep it while they use the map.
const std::vector<register_definition_t>* tq720::spi_register_map(tq720_error_details_t* error) {
  const std::uint32_t uid = spi_uid();
  if (uid == no_uid) {
    log_error("no configuration to reach the SPI registers in");
    set_error(error, -1, no_configuration);
    return nullptr;
  }
  return &handler_->configuration_for_uid(uid).mode_meta.register_map;
}

bool tq720::get_spi_register(std::uint32_t address, std::uint8_t address_length, std::uint32_t* value,
                             std::uint8_t data_length, tq720_error_details_t* error) {
  // Not waking, so a register read leaves a frame call in stand-by asleep. The hold lasts to the
  // end of the method, so the map lookup and the whole transfer happen in one turn.
  const auto hold = gate_.enter(operation_gate::entry::not_waking);
  const auto* register_map = spi_register_map(error);
  return register_map != nullptr &&
         spi_read(*control_, *register_map, address, address_length, *value, data_length, error) == 0;
}

bool tq720::set_spi_register(std::uint32_t address, std::uint8_t address_length, std::uint32_t value,
                             std::uint8_t data_length, tq720_error_details_t* error) {
  // Unlike the read, a write ends a stand-by wait, so it does not have to sit out that wait's
  // timeout.
  const auto hold = gate_.enter(operation_gate::entry::waking);
  const auto* register_map = spi_register_map(error);
  return register_map != nullptr &&
         spi_write(*control_, *register_map, address, address_length, value, data_length, error) == 0;
}

}  // namespace tessera
