// Reading what a module's EEPROM says about itself, once per arrival: the
// production record (pairing a sensor ROM with a light-source ROM), the user
// data and calibration behind it, and the bundle's fallbacks.
#include <fmt/format.h>

#include <array>
#include <exception>
#include <optional>

#include "config/records/crc8.h"
#include "device/tq720_enumerator.h"
#include "device/tq720_usb_control.h"

namespace tessera {

namespace {

constexpr std::uint64_t enumerator_eeprom_size = 4096;
constexpr std::uint8_t enumerator_sensor_slave = 0x10;
constexpr std::uint32_t default_calibration_offset = 64;
constexpr std::array<std::uint8_t, 5> default_slaves{0x50, 0x51, 0x52, 0x53, 0x56};

// The slave address stays with the record read through it, so that record_search::examine can
// select the same ROM again after other slaves have been tried.
struct rom_entry {
  std::uint8_t slave;
  production_data_t production;
};

// Rounds up to the next multiple of 16 and leaves a multiple as it is: 0x51 becomes 0x60, 0x60
// stays 0x60. The sum is 32 bits wide, so a value above 0xFFFFFFF0 wraps round to 0.
std::uint32_t align16(std::uint32_t value) { return (value + 15) & ~std::uint32_t{15}; }

// The serial number's checksum over its bytes as stored in the record.
bool serial_crc_matches(const production_data_t& production) {
  const auto& raw = production.raw;
  // Byte 4 holds the length of the serial number and the number itself starts at byte 5. Both size
  // checks must come before the bytes are used, because the length is itself data from the ROM: a
  // length of 8 needs a record of at least 13 bytes, and a shorter one counts as a mismatch.
  if (raw.size() < 5) return false;
  const std::size_t length = raw[4];
  if (raw.size() < 5 + length) return false;
  return compute_crc8(raw.data() + 5, length) == production.serial_crc;
}

// Gives the slaves in the order they are probed. The list is never empty, which load_device_data
// relies on when it takes front() for the fallback record.
std::vector<std::uint8_t> slave_list(const device_property& property) {
  if (property.eeprom_slave_addresses.empty()) {
    log_debug("EEPROM slave address not specified, use default value [0x50, 0x51, 0x52, 0x53, 0x56]");
    return {default_slaves.begin(), default_slaves.end()};
  }
  std::string listed;
  for (const auto slave : property.eeprom_slave_addresses) listed += fmt::format(" 0x{:x}", slave);
  log_debug("EEPROM slave address specified [{}]", listed);
  return property.eeprom_slave_addresses;
}

// Probes the slaves in list order and keeps those whose record parses and whose serial checksum
// matches. The result holds zero, one or two entries in that same order. The control is left on
// the last slave probed, so a caller must select a slave again before reading further.
std::vector<rom_entry> find_production_roms(tq720_usb_control& control, const std::vector<std::uint8_t>& slaves) {
  std::vector<rom_entry> roms;
  for (const auto slave : slaves) {
    control.set_rom_slave_address(slave);
    log_info("Read production data from slave address 0x{:02x}", slave);
    auto [read, production] =
        read_production_record(control.get_eeprom_view(eeprom_view::type_production_data).source(), nullptr);
    if (!read) {
      log_info("slave address 0x{:02x} has no valid production data", slave);
      continue;
    }
    if (!serial_crc_matches(production)) {
      log_error("The production data confirmation is failed : {}", "CRC is mismatched, the production data is incorrect ");
      continue;
    }
    roms.push_back({slave, std::move(production)});
    // A module is described by at most two ROMs, so slaves listed after the second match are not
    // read at all.
    if (roms.size() == 2) {
      log_info("software-id[0] : 0x{:08x} / software-id[1] : 0x{:08x}", roms[0].production.software_id,
               roms[1].production.software_id);
      break;
    }
  }
  return roms;
}

// The failure texts of one fallback record.
struct fallback_texts {
  const char* unreadable;
  const char* unparsable;
  const char* exception;
};

// Reads a fallback record of the bundle: `read_bytes` gives the member,
// `parse` reads the record from it.
template <typename ReadBytes, typename Parse>
auto read_fallback(ReadBytes&& read_bytes, Parse&& parse, const fallback_texts& texts)
    -> std::optional<decltype(parse(stream_read_callable{}, nullptr).second)> {
  try {
    // Unreadable bytes, an unparsable record and an exception from either callable each log their
    // own text and end as nullopt, so callers have a single failure case to handle.
    auto [ok, bytes] = read_bytes();
    if (!ok) {
      log_error("{}", texts.unreadable);
      return std::nullopt;
    }
    auto [read, record] = parse(memory_block_source(bytes), nullptr);
    if (!read) {
      log_error("{}", texts.unparsable);
      return std::nullopt;
    }
    return std::move(record);
  } catch (const std::exception&) {
    log_error("{}", texts.exception);
    return std::nullopt;
  }
}

std::optional<production_data_t> fallback_production(tq720_configuration_handler& handler) {
  log_warning("Failed to read production data from eeprom -- falling back to default");
  return read_fallback([&] { return handler.read_production_fallback(); }, read_production_record,
                       {"Failed to read fall back data contents of production",
                        "Failed to load fall back data of production",
                        "Failed to load fall back data of production - Exception occurred when loading"});
}

// The software id selects which calibration the handler reads. For a module with two ROMs the
// caller passes the combined id, so the ids must be merged before this is called.
std::optional<calibration_data_t> fallback_calibration(tq720_configuration_handler& handler,
                                                       std::uint32_t software_id) {
  log_warning("Failed to read calibration data from eeprom -- falling back to default");
  return read_fallback([&] { return handler.read_calibration_fallback(software_id); }, read_calibration_record,
                       {"Failed to read fall back data contents of calibration",
                        "Failed to load fall back data of calibration",
                        "Failed to load fall back data of calibration - Exception occurred when loading"});
}

// Searches one ROM for user data and calibration behind its production
// record, as far as the calibration.
class record_search {
 public:
  // Keeps references to the control and the result, so both must outlive the search. The
  // calibration address may be address_not_specified, and examine then works out the place from
  // the records it finds.
  record_search(tq720_usb_control& control, std::uint32_t production_address, std::uint32_t calibration_address,
                loaded_device_data& result)
      : control_(control),
        production_address_(production_address),
        calibration_address_(calibration_address),
        result_(result) {}

  bool calibration_found() const { return calibration_found_; }

  // Looks for user data at the first 16-byte boundary behind the production record and 16 bytes
  // further on, then for calibration. With production at 0 and a record of 70 bytes, user data is
  // tried at 0x50 and 0x60. If it is found at 0x50 with 20 bytes, it ends at 0x64, so calibration
  // is tried at 0x70 and 0x80.
  void examine(const rom_entry& rom) {
    const auto record_size = static_cast<std::uint32_t>(rom.production.raw.size());
    log_debug("production data read from : 0x{:08x}, size = 0x{:08x}", production_address_, record_size);
    const auto first = align16(production_address_ + record_size);
    log_debug("rom_read_offsets[0] = 0x{:08x} / rom_read_offsets[1] = 0x{:08x}", first, first + 16);
    log_info("set_rom_slave_address to : 0x{:02x}", rom.slave);
    control_.set_rom_slave_address(rom.slave);

    for (const auto offset : {first, first + 16}) {
      log_debug("check if user data exists at 0x{:08x}", offset);
      control_.set_user_data_offset(offset);
      auto [found, user_data] =
          read_user_data_record(control_.get_eeprom_view(eeprom_view::type_user_data).source(), nullptr);
      if (found) {
        // Only a record found replaces the user data: a later ROM without
        // one keeps what an earlier ROM gave.
        result_.production.user_data = std::move(user_data);
        log_debug("user data exists, user data read from 0x{:08x}", offset);
        user_data_offset_ = static_cast<std::int32_t>(offset);
        break;
      }
      // Without user data, the calibration may directly follow the production record, so the same
      // offset is tried for it. A configured calibration address rules this out, and only that
      // address and the one 16 bytes behind it are tried below.
      if (calibration_address_ == address_not_specified && read_calibration_at(offset)) break;
    }
    const auto user_size = static_cast<std::uint32_t>(result_.production.user_data.raw.size());
    if (user_data_offset_ == -1) log_debug("user data not exists : {}", user_size);
    // Without a configured address, the base below is derived from the user data offset. This
    // return keeps the -1 marker out of that sum, where the cast would turn it into 0xFFFFFFFF.
    if (calibration_found_ || (calibration_address_ == address_not_specified && user_data_offset_ == -1)) return;

    log_debug("specified calibraiton_address : 0x{:08x} / user_data_offset : 0x{:08x}, size : 0x{:08x}",
              calibration_address_, static_cast<std::uint32_t>(user_data_offset_), user_size);
    // A configured address takes precedence over the place behind the user data and is used as
    // given, without rounding.
    const auto base = calibration_address_ != address_not_specified
                          ? calibration_address_
                          : align16(static_cast<std::uint32_t>(user_data_offset_) + user_size);
    log_debug("rom_read_offsets[0] = 0x{:08x} / rom_read_offsets[1] = 0x{:08x}", base, base + 16);
    for (const auto offset : {base, base + 16}) {
      if (read_calibration_at(offset)) break;
    }
  }

 private:
  // Moves the control's calibration offset even when nothing is found there. The result and the
  // found flag change only on success, so a failed try leaves earlier findings in place.
  bool read_calibration_at(std::uint32_t offset) {
    log_debug("check if calibration data exists at 0x{:08x}", offset);
    control_.set_calibration_offset(offset);
    auto [found, calibration] =
        read_calibration_record(control_.get_eeprom_view(eeprom_view::type_calibration_data).source(), nullptr);
    if (!found) return false;
    log_debug("calibration data exists, calibration data read from 0x{:08x}", offset);
    result_.calibration = std::move(calibration);
    calibration_found_ = true;
    return true;
  }

  tq720_usb_control& control_;
  std::uint32_t production_address_;
  std::uint32_t calibration_address_;
  loaded_device_data& result_;
  // -1 means that no user data has been found so far. The value is kept from one examine call to
  // the next, like the user data in the result.
  std::int32_t user_data_offset_ = -1;
  bool calibration_found_ = false;
};

}  // namespace

// Opens and powers up the module, collects its production records, merges them into one result and
// then searches the ROMs for user data and calibration. The bundle's fallbacks stand in for a
// missing production record or calibration. `loaded` is set only once both are present; every
// failure returns an empty result, dropping whatever was read before it.
loaded_device_data tq720_enumerator::load_device_data(const OniDeviceInfo& info) {
  const auto& settings = property();
  const auto production_address =
      settings.production_data_address == address_not_specified ? 0 : settings.production_data_address;
  if (settings.production_data_address != address_not_specified) {
    log_debug("set eeprom production address to : 0x{:0x}", production_address);
  }
  // The default offset only serves to construct the control. The search below receives the setting
  // itself, since it must be able to tell a configured address from none.
  const auto calibration_offset = settings.calibration_data_address == address_not_specified
                                      ? default_calibration_offset
                                      : settings.calibration_data_address;
  if (settings.calibration_data_address != address_not_specified) {
    log_debug("set eeprom calibration address to : 0x{:0x}", calibration_offset);
  }

  // Declared outside the try block because the control is needed until the function returns; the
  // pointer then releases it on every path.
  std::unique_ptr<tq720_usb_control> control;
  try {
    control = std::make_unique<tq720_usb_control>(info.uri, enumerator_eeprom_size, enumerator_sensor_slave,
                                                  production_address, calibration_offset);
  } catch (const std::exception& e) {
    // The reason says why a module that is there is left out of the list.
    const auto* refused = dynamic_cast<const control_interface_error*>(&e);
    log_error("Failed to open control interface at: {}: {}", info.uri,
              refused != nullptr ? refused->reason() : std::string(e.what()));
    return {};
  }
  if (!control->power_up()) {
    log_error("Failed to sensor power up");
    return {};
  }

  const auto slaves = slave_list(settings);
  auto roms = find_production_roms(*control, slaves);
  if (roms.empty()) {
    auto production = fallback_production(handler());
    if (!production) return {};
    // The fallback record is treated as if it came from the first slave. The steps below then run
    // as for a single ROM, and the EEPROM is still searched for user data and calibration, at
    // offsets based on the size of the fallback record.
    roms.push_back({slaves.front(), std::move(*production)});
    control->set_rom_slave_address(slaves.front());
  }

  const bool dual = roms.size() == 2;
  // Of two ROMs, the first is taken as the sensor's unless the upper 16 bits of its software id
  // are zero. With ids 0x00000012 and 0x00340000 the index is 1, whatever order the slaves were
  // listed in.
  const std::size_t sensor_index = dual && (roms[0].production.software_id & 0xFFFF0000u) == 0 ? 1 : 0;
  const auto& sensor_rom = roms[sensor_index];
  loaded_device_data result;
  // A copy, not a move: examine still needs the size of the raw record in `roms` to find what lies
  // behind it.
  result.production = sensor_rom.production;
  fmt::print("Sensor software_id      : 0x{:x}\n", sensor_rom.production.software_id);
  if (dual) {
    const auto& light_rom = roms[1 - sensor_index];
    // The ids are joined by OR: sensor 0x00340000 and light source 0x00000012 give 0x00340012.
    result.production.software_id = sensor_rom.production.software_id | light_rom.production.software_id;
    result.production.serial_number = light_rom.production.serial_number;
    // The sensor's number goes into the upper 32 bits and the light source's into the lower: 2 and
    // 3 give 0x0000000200000003.
    result.production.prv_number64 = (sensor_rom.production.prv_number64 << 32) | light_rom.production.prv_number;
    fmt::print("Lightsource software_id : 0x{:x}\n", light_rom.production.software_id);
    fmt::print("Dualrom software_id     : 0x{:x}\n", result.production.software_id);
  }
  std::fflush(stdout);

  // Pass 0 looks at the light-source ROM (the only ROM when there is one),
  // pass 1 at the sensor ROM.
  record_search search(*control, production_address, settings.calibration_data_address, result);
  search.examine(roms[dual ? 1 - sensor_index : 0]);
  // The sensor ROM is searched only while calibration is still missing. Once the light-source ROM
  // has supplied it, user data in the sensor ROM is not looked for.
  if (dual && !search.calibration_found()) search.examine(sensor_rom);
  if (search.calibration_found()) {
    result.loaded = true;
    return result;
  }

  // Reached when no examined ROM held calibration. User data found on the way stays in the result
  // beside the fallback calibration.
  auto calibration = fallback_calibration(handler(), result.production.software_id);
  if (!calibration) return {};
  result.calibration = std::move(*calibration);
  result.loaded = true;
  return result;
}

}  // namespace tessera
